// SPDX-License-Identifier: GPL-3.0-or-later
// File > Mount as Folder: the window mounts its open container on a folder the dir dialog
// gives, hands the folder to the desktop's opener, shares the engine with the mount and
// unmounts when the container is closed or the window goes. Files are read and written through
// the folder with plain POSIX calls from the test's thread while the mount's loop serves them
// on its own; mtools and fsck.fat referee the volume afterwards.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/dirdlg.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "temp/temp_directory.h"
#include "tests/ui/mount_window_fixture.h"
#include "ui/mount_folder.h"

namespace change_test {
namespace {

TEST_F(MountWindowTest, MenuMountsOpensTheFolderAndCloseUnmounts) {
  EXPECT_TRUE(Enabled(kMountFolderId));
  EXPECT_FALSE(Enabled(kUnmountFolderId));
  MountFromMenu(folder);
  // The folder offered is made before the dialog shows; the chooser itself is not really shown
  // here, so its starting folder is looked at in DefaultMountFolderTest.
  const fs::path expected = runtime / "vaultlens-mnt" / fs::path(containerPath).stem();
  struct stat st;
  ASSERT_EQ(::lstat(expected.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  ASSERT_TRUE(IsMountPoint(folder));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].back(), folder) << "the folder goes to the desktop's file manager";
  EXPECT_FALSE(Enabled(kMountFolderId));
  EXPECT_TRUE(Enabled(kUnmountFolderId));

  // Plain POSIX calls from this thread; the mount's loop answers on its own.
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(folder + "/order/A.txt", &bytes));
  EXPECT_EQ(bytes, "A");
  const std::string written(50000, 'm');
  ASSERT_TRUE(WriteWholeFile(folder + "/order/from mount.bin", written));
  ASSERT_TRUE(WriteWholeFile(folder + "/order/b.txt", "b, changed through the folder"));

  // The window lists what the mount changed when it lists the folder again.
  EnterPath("/order");
  const std::vector<wxString> items = Items();
  EXPECT_NE(std::find(items.begin(), items.end(), "from mount.bin"), items.end());
  // A window change reaches the mount through the same engine (the primitive takes the
  // container's lock itself).
  PutFolder("/order/made here");
  ASSERT_EQ(::stat((folder + "/order/made here").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));

  Menu(wxID_CLOSE);
  EXPECT_FALSE(List()->container);
  EXPECT_FALSE(IsMountPoint(folder)) << "closing the container unmounts";
  EXPECT_EQ(RefereeClosed("/order/from mount.bin"), written);
  EXPECT_EQ(RefereeClosed("/order/b.txt"), "b, changed through the folder");
}

// While mounted the window says so: a bar above the list names the folder and offers "Open in
// Files" and "Unmount", the tool bar has an Unmount button and the status line says where.
// Unmounting takes all three away.
TEST_F(MountWindowTest, TheMountIsInView) {
  const wxString shownBefore = StatusField(0);
  EXPECT_FALSE(frame->mountBar->IsShown());
  EXPECT_EQ(frame->GetToolBar()->FindById(kUnmountFolderId), nullptr);
  MountFromMenu(folder);
  ASSERT_TRUE(IsMountPoint(folder));
  EXPECT_TRUE(frame->mountBar->IsShown());
  EXPECT_NE(frame->mountBarText.Find(wxString::FromUTF8(folder)), wxNOT_FOUND)
      << frame->mountBarText;
  EXPECT_NE(frame->GetToolBar()->FindById(kUnmountFolderId), nullptr);
  EXPECT_EQ(StatusField(0),
            shownBefore + wxString::FromUTF8(" \u2014 mounted on ") + wxString::FromUTF8(folder));

  // The bar's "Open in Files" hands the folder to the desktop's file manager again.
  opened.clear();
  wxCommandEvent openInFiles(wxEVT_BUTTON, kOpenMountFolderId);
  openInFiles.SetEventObject(frame->mountBar);
  frame->mountBar->GetEventHandler()->ProcessEvent(openInFiles);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].back(), folder);

  // The tool bar's Unmount (a menu command, as every tool) ends the mount.
  Menu(kUnmountFolderId);
  EXPECT_FALSE(IsMountPoint(folder));
  EXPECT_FALSE(frame->mountBar->IsShown());
  EXPECT_EQ(frame->GetToolBar()->FindById(kUnmountFolderId), nullptr);
  EXPECT_EQ(StatusField(0), shownBefore);
  EXPECT_TRUE(List()->container) << "the container stays open";

  // Mounted again, the bar's own Unmount does the same.
  MountFromMenu(folder);
  ASSERT_TRUE(IsMountPoint(folder));
  wxCommandEvent unmount(wxEVT_BUTTON, kUnmountFolderId);
  unmount.SetEventObject(frame->mountBar);
  frame->mountBar->GetEventHandler()->ProcessEvent(unmount);
  EXPECT_FALSE(IsMountPoint(folder));
  EXPECT_FALSE(frame->mountBar->IsShown());
}

// While the mount holds a file open, the window's delete and rename are refused with a box
// that says why; the open handle keeps working, and once it is closed the window's changes go
// through. No entry ever moves under an open file.
TEST_F(MountWindowTest, WindowChangesWaitForFilesOpenInTheMount) {
  MountFromMenu(folder);
  ASSERT_TRUE(IsMountPoint(folder));
  EnterPath("/order");
  const int fd = ::open((folder + "/order/b.txt").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, "B", 1, 0), 1);

  std::vector<SeenMessage> boxes;
  Select({"b.txt"});
  VL_TEST_DIALOG(PressKey(WXK_DELETE),
                 ExpectDialog<wxMessageDialog>([](wxMessageDialog*) { return wxID_YES; }),
                 RecordInto(&boxes));
  SelectEvent(IndexOf("A.txt"));
  bool renamed = true;
  VL_TEST_DIALOG(renamed = EndEdit(IndexOf("A.txt"), "A2.txt"), RecordInto(&boxes));
  EXPECT_FALSE(renamed);
  ASSERT_EQ(boxes.size(), 2u);
  for (const SeenMessage& box : boxes) {
    EXPECT_EQ(box.caption, "Error");
    EXPECT_TRUE(box.text.StartsWith("Files are open through the mount folder")) << box.text;
  }
  EXPECT_EQ(Items(), (std::vector<wxString>{"..", "alpha", "Zeta", "A.txt", "b.txt"}));

  char back[2] = {};
  ASSERT_EQ(::pread(fd, back, 1, 0), 1);
  EXPECT_EQ(back[0], 'B');
  ASSERT_EQ(::close(fd), 0);  // commits
  List()->mount->WaitUntilNoOpenFiles();

  Select({"b.txt"});
  VL_TEST_DIALOG(PressKey(WXK_DELETE),
                 ExpectDialog<wxMessageDialog>([](wxMessageDialog*) { return wxID_YES; }));
  SelectEvent(IndexOf("A.txt"));
  EXPECT_FALSE(EndEdit(IndexOf("A.txt"), "A2.txt")) << "the new listing shows the name";
  EXPECT_EQ(Items(), (std::vector<wxString>{"..", "alpha", "Zeta", "A2.txt"}));
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(folder + "/order/A2.txt", &bytes));
  EXPECT_EQ(bytes, "A");

  DestroyFrame();  // quitting unmounts as well
  EXPECT_FALSE(IsMountPoint(folder));
  EXPECT_EQ(RefereeClosed("/order/b.txt"), std::nullopt);
  EXPECT_EQ(RefereeClosed("/order/A2.txt"), "A");
}

TEST_F(MountWindowTest, ReadOnlyContainerMountsReadOnly) {
  VL_TEST_DIALOG(List()->LoadContainer(wxString::FromUTF8(containerPath), true),
                 AnswerPassword(kTestPassword));
  ASSERT_TRUE(List()->container && List()->container->readOnly);
  MountFromMenu(folder);
  ASSERT_TRUE(IsMountPoint(folder));
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(folder + "/order/A.txt", &bytes));
  EXPECT_EQ(bytes, "A");
  EXPECT_EQ(::open((folder + "/order/new.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600), -1);
  EXPECT_EQ(errno, EROFS);
  Menu(kUnmountFolderId);
  EXPECT_FALSE(IsMountPoint(folder));
  EXPECT_TRUE(List()->container) << "unmounting leaves the container open";
  EXPECT_TRUE(Enabled(kMountFolderId));
}

// A failed mount says why in the error box, in the system's words, and leaves the window as it
// was: nothing mounted, nothing opened, the container still on screen.
TEST_F(MountWindowTest, FailedMountShowsTheSystemsReason) {
  std::vector<SeenMessage> boxes;
  MountFromMenu(folder + "/missing", &boxes);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Error");
  EXPECT_EQ(boxes[0].extended, "No such file or directory");
  EXPECT_FALSE(List()->mount);
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(List()->container);
  EXPECT_TRUE(Enabled(kMountFolderId));

  // The container's own folder would put the container file behind the mount.
  boxes.clear();
  MountFromMenu(fs::path(containerPath).parent_path().string(), &boxes);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].extended, "The container file lies in that folder.");
  EXPECT_FALSE(List()->mount);
}

// Host paths inside the mount folder are refused by import and export: the window would wait
// on the mount while holding the engine the mount needs.
TEST_F(MountWindowTest, ImportAndExportRefuseTheMountFolder) {
  MountFromMenu(folder);
  ASSERT_TRUE(IsMountPoint(folder));
  EnterPath("/order");
  std::vector<SeenMessage> boxes;
  VL_TEST_DIALOG(EXPECT_FALSE(List()->ImportHostItems({wxString::FromUTF8(folder + "/order/A.txt")})),
                 RecordInto(&boxes));
  Select({"A.txt"});
  VL_TEST_DIALOG(List()->ExportSelection(wxString::FromUTF8(folder + "/docs")),
                 RecordInto(&boxes));
  ASSERT_EQ(boxes.size(), 2u);
  for (const SeenMessage& box : boxes)
    EXPECT_TRUE(box.text.Contains("lies in the folder the container is mounted on")) << box.text;
  struct stat st;
  EXPECT_NE(::stat((folder + "/docs/A.txt").c_str(), &st), 0);
}

// The offered folder: under XDG_RUNTIME_DIR, or a private folder in /tmp without it; every
// folder on the way made 0700, and a link on the way refused.
TEST(DefaultMountFolderTest, RuntimeFolderFallbackAndLinks) {
  ScopedWorkDir dir;
  std::optional<std::string> oldRuntime;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) oldRuntime = runtime;
  const fs::path runtime = dir.path() / "run";
  fs::create_directory(runtime);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  wxString error;
  const wxString offered = DefaultMountFolder("/data/My Files.tc", &error);
  EXPECT_EQ(offered.utf8_string(), (runtime / "vaultlens-mnt/My Files").string());
  // Outside the temporary-copies folder, whose clean-up must never meet the mount.
  EXPECT_FALSE(IsInsideFolder(offered, TempDirectoryFor(wxEmptyString).utf8_string()));
  for (const char* made : {"vaultlens-mnt", "vaultlens-mnt/My Files"}) {
    struct stat st;
    ASSERT_EQ(::lstat((runtime / made).c_str(), &st), 0) << made;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
  }

  // A link where a folder should be is not followed.
  fs::create_directory(dir.path() / "elsewhere");
  fs::create_directory_symlink(dir.path() / "elsewhere", runtime / "vaultlens-mnt/linked");
  EXPECT_TRUE(DefaultMountFolder("/data/linked.hc", &error).empty());
  EXPECT_TRUE(error.Contains("linked")) << error;
  EXPECT_TRUE(fs::is_empty(dir.path() / "elsewhere"));

  unsetenv("XDG_RUNTIME_DIR");
  const std::string fallback = "/tmp/vaultlens-" + std::to_string(::getuid()) + "/mnt/volume";
  EXPECT_EQ(DefaultMountFolder("volume.tc", &error).utf8_string(), fallback);
  EXPECT_FALSE(
      IsInsideFolder(wxString::FromUTF8(fallback), TempDirectoryFor(wxEmptyString).utf8_string()));
  ::rmdir(fallback.c_str());
  if (oldRuntime) setenv("XDG_RUNTIME_DIR", oldRuntime->c_str(), 1);
}

}  // namespace
}  // namespace change_test
