// SPDX-License-Identifier: GPL-3.0-or-later
// The window and the access to its container: the lock it keeps while a container is open,
// "Open read-only...", containers that open read-only by themselves, and reads that fail.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/filename.h>

#include "platform/file_lock.h"
#include "platform/host_file.h"
#include "tests/ui/change_fixture.h"
#include "ui/password_dialog.h"

namespace {

using namespace change_test;

const wxString kRefusal = "The container is open read-only.";

// Bytes and modification time of a file.
std::string StateOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return "";
  return ReadBytes(path) + "@" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec);
}

// Whether another program could take a lock of `kind` on the file now.
FileLockResult OtherProgramLocks(const std::string& path, FileLockKind kind) {
  const int fd = OpenContainerFile(
      path, kind == FileLockKind::kExclusive ? FileAccess::kReadWrite : FileAccess::kReadOnly);
  const FileLockResult result = TryLockFile(fd, kind);
  CloseFile(fd);
  return result;
}

class ReadOnlyWindowTest : public ChangeTest {
 protected:
  void TearDown() override {
    RefuseReadWriteOpensForTesting(0);
    ChangeTest::TearDown();
  }
  // Closes the container the fixture opened, so that the test opens it its own way.
  void CloseFirst() {
    List()->UnloadContainer();
    ASSERT_FALSE(List()->container);
  }
  wxString Path() const { return wxString::FromUTF8(containerPath); }
};

TEST_F(ReadOnlyWindowTest, TheMenuOffersAReadOnlyOpen) {
  wxMenuItem* item = frame->GetMenuBar()->FindItem(kOpenReadOnlyId);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->GetItemLabelText(), L"Open Read-Only\u2026");
}

TEST_F(ReadOnlyWindowTest, TheWindowHoldsItsLockWhileTheContainerIsOpen) {
  EXPECT_EQ(OtherProgramLocks(containerPath, FileLockKind::kShared), FileLockResult::kInUse);
  EXPECT_EQ(OtherProgramLocks(containerPath, FileLockKind::kExclusive), FileLockResult::kInUse);
  // A change and the remount after it keep the same open, and with it the lock.
  EnterPath("/order");
  const fs::path file = host / "new.txt";
  WriteBytes(file, "new");
  List()->ImportHostItems({wxString::FromUTF8(file.string())});
  EXPECT_EQ(OtherProgramLocks(containerPath, FileLockKind::kShared), FileLockResult::kInUse);
  List()->UnloadContainer();
  EXPECT_EQ(OtherProgramLocks(containerPath, FileLockKind::kExclusive), FileLockResult::kLocked);
}

TEST_F(ReadOnlyWindowTest, AContainerInUseIsReportedAndNotOpened) {
  CloseFirst();
  const int other = OpenContainerFile(containerPath, FileAccess::kReadOnly);
  ASSERT_EQ(TryLockFile(other, FileLockKind::kShared), FileLockResult::kLocked);
  const std::string before = StateOf(containerPath);
  // Told in the password dialog, which the user then cancels.
  wxString problem;
  VL_TEST_DIALOG(List()->LoadContainer(Path()), AnswerPassword(kTestPassword),
                 ExpectDialog<VLPasswordDialog>([&problem](VLPasswordDialog* dialog) {
                   problem = dialog->problemText;
                   return wxID_CANCEL;
                 }));
  EXPECT_EQ(problem, "The container is in use by another program: " + Path() + ".");
  EXPECT_FALSE(List()->container);
  EXPECT_EQ(StateOf(containerPath), before);
  CloseFile(other);
}

TEST_F(ReadOnlyWindowTest, OpenReadOnlyMarksTheWindowBrowsesAndRefusesEveryChange) {
  CloseFirst();
  VL_TEST_DIALOG(List()->LoadContainer(Path(), true), AnswerPassword(kTestPassword));
  ASSERT_TRUE(List()->container);
  EXPECT_EQ(frame->GetTitle(), wxFileName(Path()).GetFullName() + L" (read-only) \u2014 Vaultlens");
  EXPECT_EQ(StatusField(0), Path() + " (read-only)");
  EXPECT_EQ(OtherProgramLocks(containerPath, FileLockKind::kShared), FileLockResult::kLocked);
  EXPECT_EQ(OtherProgramLocks(containerPath, FileLockKind::kExclusive), FileLockResult::kInUse);
  const std::string before = StateOf(containerPath);

  EnterPath("/order");
  EXPECT_EQ(frame->pathField->GetValue(), "/order/");
  const std::vector<wxString> shown = Items();
  Select({"A.txt"});
  const fs::path out = host / "out";
  fs::create_directory(out);
  List()->ExportSelection(wxString::FromUTF8(out.string()));
  EXPECT_EQ(ReadBytes(out / "A.txt"), "A");

  // Each change gives the one box, and no question before it.
  const fs::path file = host / "new.txt";
  WriteBytes(file, "new");
  std::vector<SeenMessage> boxes;
  VL_TEST_DIALOG(List()->DeleteSelection(), RecordInto(&boxes));
  List()->selectedPath = "/order/A.txt";
  VLList::RenameOutcome renamed = VLList::RenameOutcome::Renamed;
  VL_TEST_DIALOG(renamed = List()->RenameSelected("C.txt"), RecordInto(&boxes));
  EXPECT_EQ(renamed, VLList::RenameOutcome::TurnedAway);
  VL_TEST_DIALOG(List()->ImportHostItems({wxString::FromUTF8(file.string())}), RecordInto(&boxes));
  ASSERT_EQ(boxes.size(), 3u);
  for (const SeenMessage& box : boxes) {
    EXPECT_EQ(box.text, kRefusal);
    EXPECT_EQ(box.caption, "Error");
  }
  EXPECT_EQ(Items(), shown);

  List()->UnloadContainer();
  EXPECT_EQ(frame->GetTitle(), "Vaultlens");
  EXPECT_EQ(StateOf(containerPath), before) << "a read-only container is never written";
}

TEST_F(ReadOnlyWindowTest, AFileThatMayOnlyBeReadOpensReadOnlyWithANotice) {
  CloseFirst();
  RefuseReadWriteOpensForTesting(EACCES);
  SeenMessage seen;
  VL_TEST_DIALOG(List()->LoadContainer(Path()), AnswerPassword(kTestPassword),
                 RecordMessage(&seen));
  RefuseReadWriteOpensForTesting(0);
  ASSERT_TRUE(List()->container);
  EXPECT_EQ(seen.text, "The container cannot be written (" +
                           wxString::FromUTF8(SystemErrorText(EACCES)) +
                           "): it is open read-only.");
  EXPECT_TRUE(seen.style & wxICON_WARNING);
  EXPECT_EQ(frame->GetTitle(), wxFileName(Path()).GetFullName() + L" (read-only) \u2014 Vaultlens");
  EXPECT_EQ(Items(), (std::vector<wxString>{"colours", "docs", "order"}));
}

TEST_F(ReadOnlyWindowTest, AnIncompleteCopyWarnsAndItsUnreadableListingGivesAnError) {
  CloseFirst();
  ASSERT_EQ(::truncate(containerPath.c_str(), 2048), 0);
  std::vector<SeenMessage> boxes;
  VL_TEST_DIALOG(List()->LoadContainer(Path()), AnswerPassword(kTestPassword), RecordInto(&boxes),
                 RecordInto(&boxes));
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_TRUE(boxes[0].text.StartsWith("The container is shorter than the volume"))
      << boxes[0].text;
  EXPECT_EQ(boxes[1].text,
            "Parts of the container could not be read: what was shown or copied is incomplete.");
  EXPECT_EQ(boxes[1].caption, "Error");
  ASSERT_TRUE(List()->container);
  EXPECT_TRUE(List()->container->readOnly);
}

}  // namespace
