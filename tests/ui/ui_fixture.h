// SPDX-License-Identifier: GPL-3.0-or-later
// Shared pieces of the window tests: test containers made from mkfs.fat images, a frame in a
// temporary working directory, and helpers that drive events as the toolkit would.
#pragma once
#include <gtest/gtest.h>
#include <wx/listctrl.h>
#include <wx/textdlg.h>

#include <string>
#include <vector>

#include "tests/prefs/dialog_guard.h"
#include "tests/prefs/scoped_work_dir.h"
#include "tests/support/fat_images.h"
#include "ui/vaultlens_frame.h"
#include "ui/vl_list.h"

inline constexpr const char* kTestPassword = "correct horse";

// A container of 10 MiB data clusters (FAT16) holding:
//   /order/{Zeta/, alpha/, A.txt, b.txt}
//   /docs/{old/notes.txt, empty.log (0), k1023.bin, k1024.exe, k1536.dat, big.gz (3 MiB)}
//   /colours/{report.txt, setup.exe, photo.JPG, archive.tar.gz, .txt}
// Built once per test program; tests that change it use CopyOfListingContainer().
const std::string& ListingContainer();
std::string CopyOfListingContainer();
// Removes `path` when the test program ends (containers built once and shared by its tests).
void RemoveWhenTestsEnd(const std::string& path);
// A second, small container whose root holds only "second.txt".
const std::string& SecondContainer();
// A new container (password kTestPassword) holding the file system of `image`, at a scratch path
// starting with `stem`; removed when the test program ends.
std::string ContainerOf(const FatImageFile& image, const std::string& stem);

// A frame made in a fresh working directory (so ./Vaultlens.ini is the test's own).
class FrameTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Replaces the frame by a new one that reads the settings file again.
  void RestartFrame();
  void DestroyFrame();

  VLList* List() const { return frame->list; }
  std::vector<wxString> Items() const;
  wxString StatusField(int field) const { return frame->GetStatusBar()->GetStatusText(field); }

  // Opens `path` through LoadContainer, answering the password dialog with `password`.
  void Open(const std::string& path, const char* password = kTestPassword);
  // Sends a menu command to the frame; check items take `checked` first.
  void Menu(int id);
  void MenuCheck(int id, bool checked);
  // Types into the path field and presses Enter.
  void EnterPath(const wxString& text);
  void Activate(long index);
  void PressKey(int keyCode);

  ScopedWorkDir dir;
  VaultlensFrame* frame = nullptr;
};

// Answers the password question.
inline ExpectDialog<wxPasswordEntryDialog> AnswerPassword(const char* password,
                                                          int answer = wxID_OK) {
  return ExpectDialog<wxPasswordEntryDialog>([password, answer](wxPasswordEntryDialog* dialog) {
    EXPECT_EQ(dialog->GetTitle(), "Enter Password");
    dialog->SetValue(password);
    return answer;
  });
}

// Records a message box's text and caption and answers OK.
struct SeenMessage {
  wxString text;
  wxString caption;
  long style = 0;
  wxString extended;  // the detail below the text
};
inline ExpectDialog<wxMessageDialog> RecordMessage(SeenMessage* seen) {
  return ExpectDialog<wxMessageDialog>([seen](wxMessageDialog* dialog) {
    seen->text = dialog->GetMessage();
    seen->caption = dialog->GetCaption();
    seen->style = dialog->GetMessageDialogStyle();
    seen->extended = dialog->GetExtendedMessage();
    return wxID_OK;
  });
}
