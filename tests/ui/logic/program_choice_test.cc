// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's programs for a file, read from desktop entries in a private data folder: the
// entries declaring the type are listed, the default one first, and one that declares another
// type is not.
#include "ui/program_choice.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <wx/log.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/prefs/scoped_work_dir.h"

namespace {

namespace fs = std::filesystem;

void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

std::string Entry(const std::string& name, const std::string& types) {
  return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=true %f\nMimeType=" + types +
         "\n";
}

// What is wrong with the programs offered for `notes` (a text file), or an empty text.
std::string ProgramsProblem(const fs::path& notes) {
  const std::vector<ProgramChoice> programs = ProgramsForFile(notes.string());
  std::string listed;
  bool notesListed = false;
  for (const ProgramChoice& program : programs) {
    listed += " " + program.id.utf8_string();
    if (program.id == "vl-test-images.desktop") return "an image program offered for text";
    notesListed = notesListed || program.id == "vl-test-notes.desktop";
  }
  if (programs.empty() || programs[0] != ProgramChoice{"vl-test-pad.desktop", "Test Pad"})
    return "the default is not first:" + listed;
  if (!notesListed) return "Test Notes is missing:" + listed;
  if (!HasDefaultProgram(notes.string())) return "no default program";
  // By its name alone, before the copy exists.
  if (ProgramsForFile("letter.txt").front().id != "vl-test-pad.desktop") return "by name";
  wxLogNull quiet;
  if (StartProgram("vl-test-missing.desktop", notes.string())) return "a missing program started";
  return {};
}

TEST(ProgramChoiceTest, ProgramsComeFromTheDesktopEntriesThatDeclareTheType) {
  // The library reads the data folders once per process: the check runs in a process of its
  // own, started with them set.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScopedWorkDir dir;
  const fs::path data = dir.path() / "data", config = dir.path() / "config";
  WriteText(data / "applications" / "vl-test-notes.desktop", Entry("Test Notes", "text/plain;"));
  WriteText(data / "applications" / "vl-test-pad.desktop", Entry("Test Pad", "text/plain;"));
  WriteText(data / "applications" / "vl-test-images.desktop", Entry("Test Images", "image/png;"));
  // The index the desktop keeps of them (update-desktop-database writes it).
  WriteText(data / "applications" / "mimeinfo.cache",
            "[MIME Cache]\ntext/plain=vl-test-notes.desktop;vl-test-pad.desktop;\n"
            "image/png=vl-test-images.desktop;\n");
  WriteText(config / "mimeapps.list", "[Default Applications]\ntext/plain=vl-test-pad.desktop\n");
  const fs::path notes = dir.path() / "notes.txt";
  WriteText(notes, "plain words\n");
  const char* oldDirs = getenv("XDG_DATA_DIRS");
  const std::string dirs = oldDirs != nullptr ? oldDirs : "";
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  setenv("XDG_DATA_DIRS", "/usr/share", 1);
  EXPECT_EXIT(
      {
        const std::string problem = ProgramsProblem(notes);
        std::fputs(problem.c_str(), stderr);
        std::exit(problem.empty() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  unsetenv("XDG_DATA_HOME");
  if (oldDirs != nullptr) {
    setenv("XDG_DATA_DIRS", dirs.c_str(), 1);
  } else {
    unsetenv("XDG_DATA_DIRS");
  }
}

}  // namespace
