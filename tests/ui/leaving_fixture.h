// SPDX-License-Identifier: GPL-3.0-or-later
// Shared pieces of the tests of files leaving the window: a frame whose temporary folder lies in
// the test's working directory, an opener replaced by a recorder of its argument vectors, and
// helpers to select items and read files.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/app.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "container/file_transfer.h"
#include "temp/file_opener.h"
#include "tests/support/fat_images.h"
#include "tests/ui/ui_fixture.h"

namespace fs = std::filesystem;

inline std::string ReadHostFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteHostFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Sets a file's last-write time to `seconds` after the epoch, so a change is seen whatever the
// file system's time resolution.
inline void SetWriteTime(const std::filesystem::path& path, time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// The whole content of a container file, read through a host copy.
inline std::string ContainerFileText(Container& container, const std::string& path) {
  const std::string copy = ScratchPath("vl_leaving_copy");
  if (!ExportFile(container, path, copy)) return "<export failed>";
  std::string text = ReadHostFile(copy);
  unlink(copy.c_str());
  return text;
}

class LeavingTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    temp = dir.path() / "Vaultlens";
    frame->tempDirectory = wxString::FromUTF8(temp.string());
    SetFileOpenerLauncher([this](const std::vector<std::string>& argv) -> long {
      openerArgv.push_back(argv);
      return 1;
    });
    // Every type has its program here, whatever this machine's desktop holds.
    List()->desktop.hasDefault = [](const wxString&) { return true; };
  }
  void TearDown() override {
    SetFileOpenerLauncher(nullptr);
    FrameTest::TearDown();
  }

  // Selects exactly the items with these texts.
  void Select(const std::vector<wxString>& names) {
    for (long i = 0; i < List()->GetItemCount(); ++i) {
      List()->SetItemState(i, 0, wxLIST_STATE_SELECTED);
    }
    for (const wxString& name : names) {
      const long item = List()->FindItem(-1, name);
      ASSERT_NE(item, -1) << name;
      List()->SetItemState(item, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    }
  }
  long IndexOf(const wxString& name) const { return List()->FindItem(-1, name); }

  // The files handed to the opener so far, in call order; expects `count` calls, each with the
  // opener program and one path.
  std::vector<std::string> OpenerCalls(size_t count) {
    EXPECT_EQ(openerArgv.size(), count);
    std::vector<std::string> files;
    for (const std::vector<std::string>& argv : openerArgv) {
      EXPECT_EQ(argv.size(), 2u);
      EXPECT_EQ(argv.empty() ? "" : argv[0], "xdg-open");
      files.push_back(argv.size() == 2 ? argv[1] : "");
    }
    return files;
  }

  // Names in a host folder, sorted.
  static std::vector<std::string> FolderEntries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    if (!std::filesystem::is_directory(folder)) return names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::filesystem::path temp;
  std::vector<std::vector<std::string>> openerArgv;
};
