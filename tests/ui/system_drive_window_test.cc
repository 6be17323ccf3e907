// SPDX-License-Identifier: GPL-3.0-or-later
// A system-encrypted drive opened from the window: with several partitions a list asks which
// one (the encrypted one offered first); cancelling it leaves the password dialog up with the
// reason.
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/choicdlg.h>
#include <wx/listbox.h>

#include <string>
#include <vector>

#include "tests/support/fat_images.h"
#include "tests/ui/ui_fixture.h"
#include "ui/password_dialog.h"
#include "volume/system_builder.h"
#include "volume/xts_cipher_suite.h"

namespace {

class SystemDriveWindowTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    FatImageFile system(12, 2000, 1, "SYSTEM");
    FatImageFile plain(12, 2000, 1, "PLAIN");
    ASSERT_TRUE(system.ok() && plain.ok());
    ASSERT_TRUE(system.PutFile("/windows.txt", "system side"));
    ASSERT_TRUE(plain.PutFile("/plain.txt", "plain side"));
    SystemDriveOptions options;
    drive_ = ScratchPath("vl_window_drive_") + ".img";
    options.drivePath = drive_;
    options.password = kTestPassword;
    options.xtsChain = FindXtsChain("AES");
    options.kdf = HeaderKdf::kSha256;
    DrivePartitionSource first, second;
    first.imagePath = system.path();
    second.imagePath = plain.path();
    second.encrypted = false;
    options.partitions = {first, second};
    std::string error;
    ASSERT_TRUE(BuildSystemDrive(options, &error)) << error;
  }
  void TearDown() override {
    ::unlink(drive_.c_str());
    FrameTest::TearDown();
  }

  // Answers the list: records its lines and the offered selection, then picks `index`.
  static ExpectDialog<wxSingleChoiceDialog> Choose(std::vector<wxString>* lines, int* offered,
                                                   int index, int answer = wxID_OK) {
    return ExpectDialog<wxSingleChoiceDialog>([=](wxSingleChoiceDialog* dialog) {
      wxListBox* list = nullptr;
      for (wxWindow* child : dialog->GetChildren()) {
        if (list == nullptr) list = dynamic_cast<wxListBox*>(child);
      }
      EXPECT_NE(list, nullptr);
      if (list != nullptr) {
        for (unsigned i = 0; i < list->GetCount(); ++i) lines->push_back(list->GetString(i));
      }
      *offered = dialog->GetSelection();
      dialog->SetSelection(index);
      return answer;
    });
  }

  std::string drive_;
};

TEST_F(SystemDriveWindowTest, SeveralPartitionsAreChosenFromAList) {
  std::vector<wxString> lines;
  int offered = -1;
  VL_TEST_DIALOG(List()->LoadContainer(wxString::FromUTF8(drive_)), AnswerPassword(kTestPassword),
                 Choose(&lines, &offered, 1));
  EXPECT_EQ(lines, (std::vector<wxString>{"Partition 1 (sector 2048, 1.0 MiB, encrypted)",
                                           "Partition 2 (sector 4096, 1.0 MiB, not encrypted)"}));
  EXPECT_EQ(offered, 0);
  ASSERT_TRUE(List()->container);
  EXPECT_EQ(List()->container->partitionNumber, 2);
  EXPECT_EQ(Items(), (std::vector<wxString>{"plain.txt"}));

  lines.clear();
  VL_TEST_DIALOG(List()->LoadContainer(wxString::FromUTF8(drive_)), AnswerPassword(kTestPassword),
                 Choose(&lines, &offered, 0));
  ASSERT_TRUE(List()->container);
  EXPECT_EQ(Items(), (std::vector<wxString>{"windows.txt"}));
}

TEST_F(SystemDriveWindowTest, CancellingTheListKeepsThePasswordDialog) {
  std::vector<wxString> lines;
  int offered = -1;
  wxString problem;
  VL_TEST_DIALOG(List()->LoadContainer(wxString::FromUTF8(drive_)), AnswerPassword(kTestPassword),
                 Choose(&lines, &offered, 1, wxID_CANCEL),
                 ExpectDialog<wxPasswordEntryDialog>([&problem](wxPasswordEntryDialog* shown) {
                   auto* dialog = dynamic_cast<VLPasswordDialog*>(shown);
                   if (dialog != nullptr && dialog->problem->IsShown()) problem = dialog->problemText;
                   return int(wxID_CANCEL);
                 }));
  EXPECT_EQ(problem, "No partition was chosen.");
  EXPECT_FALSE(List()->container);
  EXPECT_TRUE(Items().empty());
}

}  // namespace
