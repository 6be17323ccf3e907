// SPDX-License-Identifier: GPL-3.0-or-later
// The fixture of the window's mount tests: a frame on a private copy of the listing container,
// XDG_RUNTIME_DIR pointed at the test's own folder, the desktop's opener replaced by a recorder,
// File > Mount as Folder driven through its dir dialog, and the closed container refereed by
// fsck.fat and mtools.
#pragma once
#include <sys/stat.h>
#include <unistd.h>
#include <wx/dirdlg.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "temp/file_opener.h"
#include "tests/mount/mount_support.h"
#include "tests/ui/change_fixture.h"

namespace change_test {

class MountWindowTest : public ChangeTest {
 protected:
  void SetUp() override {
    if (!FuseAvailable()) GTEST_SKIP() << "no /dev/fuse or fusermount3: mount is not tested";
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) oldRuntime_ = runtime;
    ChangeTest::SetUp();
    runtime = dir.path() / "run";
    fs::create_directory(runtime);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    folder = (dir.path() / "mnt").string();
    fs::create_directory(folder);
    SetFileOpenerLauncher([this](const std::vector<std::string>& argv) -> long {
      opened.push_back(argv);
      return 1;
    });
  }
  void TearDown() override {
    if (folder.empty()) return;  // skipped
    SetFileOpenerLauncher(nullptr);
    ChangeTest::TearDown();  // the frame goes, and with it the mount
    if (oldRuntime_) {
      setenv("XDG_RUNTIME_DIR", oldRuntime_->c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
  }

  // File > Mount as Folder with the dir dialog answered by `chosen`; the folder it offered.
  // Error boxes after the dialog go into `boxes`.
  wxString MountFromMenu(const std::string& chosen, std::vector<SeenMessage>* boxes = nullptr) {
    wxString offered;
    auto answer = ExpectDialog<wxDirDialog>([&](wxDirDialog* d) {
      offered = d->wxDirDialogBase::GetPath();
      d->wxDirDialogBase::SetPath(wxString::FromUTF8(chosen));
      return wxID_OK;
    });
    if (boxes != nullptr) {
      VL_TEST_DIALOG(Menu(kMountFolderId), answer, RecordInto(boxes));
    } else {
      VL_TEST_DIALOG(Menu(kMountFolderId), answer);
    }
    return offered;
  }
  bool Enabled(int id) {
    wxMenu* file = frame->GetMenuBar()->GetMenu(0);
    file->UpdateUI(frame);
    return file->IsEnabled(id);
  }
  // Opens the container file again through the container layer and referees it: fsck.fat
  // clean, and the bytes of `fatPath` (nullopt when absent).
  std::optional<std::string> RefereeClosed(const std::string& fatPath) {
    Container reopened;
    EXPECT_TRUE(OpenContainer(reopened, containerPath, kTestPassword));
    const std::string image = ScratchPath("vl_ui_mount_plain") + ".img";
    EXPECT_TRUE(DecryptVolumeToImage(reopened, image));
    EXPECT_TRUE(CloseContainer(reopened));
    const ToolResult check = RunTool({"fsck.fat", "-n", image});
    EXPECT_EQ(check.status, 0) << check.output;
    const ToolResult read = RunTool({"mcopy", "-n", "-i", image, "::" + fatPath, "-"}, false);
    unlink(image.c_str());
    if (read.status != 0) return std::nullopt;
    return read.output;
  }

  fs::path runtime;
  std::string folder;
  std::vector<std::vector<std::string>> opened;  // argument vectors given to the opener

 private:
  std::optional<std::string> oldRuntime_;
};

}  // namespace change_test
