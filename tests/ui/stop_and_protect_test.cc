// SPDX-License-Identifier: GPL-3.0-or-later
// The window's side of interrupts and hidden-volume protection: Cancel in the progress dialog
// stops an import or a delete before the next file, and the password dialog's "Protect hidden
// volume" keeps the window's changes out of a hidden volume and says so in the title and status
// line.
#include <wx/button.h>
#include <wx/progdlg.h>

#include "container/hidden_protection.h"
#include "container/volume_image.h"
#include "platform/stop_request.h"
#include "tests/ui/change_fixture.h"
#include "ui/password_dialog.h"

namespace change_test {
namespace {

// Presses the progress dialog's Cancel button, as the user would.
void PressCancel(const wxProgressDialog& shown) {
  auto& dialog = const_cast<wxProgressDialog&>(shown);
  wxWindow* button = dialog.FindWindow(wxID_CANCEL);
  ASSERT_NE(button, nullptr) << "the progress dialog has no Cancel button";
  wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
  click.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(click);
}

class ProgressCancelTest : public ChangeTest {
 protected:
  // Cancel is pressed once the dialog showed file `k` (from 1).
  void CancelAfter(int k) {
    List()->progressWatcher = [k](const wxProgressDialog& dialog, int value, const wxString&) {
      if (value == k) PressCancel(dialog);
    };
  }
};

TEST_F(ProgressCancelTest, ImportStopsBeforeTheNextFile) {
  std::vector<wxString> paths;
  for (const char* name : {"one.txt", "two.txt", "three.txt"}) {
    WriteBytes(host / name, name);
    paths.push_back(wxString::FromUTF8((host / name).string()));
  }
  CancelAfter(1);
  List()->ImportHostItems(paths);
  EXPECT_FALSE(StopRequested()) << "the request outlived its operation";
  EXPECT_EQ(Referee("/one.txt"), "one.txt");
  EXPECT_FALSE(Exists("/two.txt"));
  EXPECT_FALSE(Exists("/three.txt"));
  // The next operation runs to its end again.
  List()->progressWatcher = nullptr;
  List()->ImportHostItems({paths[1]});
  EXPECT_EQ(Referee("/two.txt"), "two.txt");
}

TEST_F(ProgressCancelTest, DeleteStopsBeforeTheNextFile) {
  List()->ShowFolder("/docs/");
  Select({"k1023.bin", "k1024.exe", "k1536.dat"});
  CancelAfter(1);
  VL_TEST_DIALOG(List()->DeleteSelection(),
                 ExpectDialog<wxMessageDialog>([](wxMessageDialog*) { return wxID_YES; }));
  EXPECT_FALSE(StopRequested());
  EXPECT_FALSE(Exists("/docs/k1023.bin"));
  EXPECT_TRUE(Exists("/docs/k1024.exe"));
  EXPECT_TRUE(Exists("/docs/k1536.dat"));
  ExpectClean();
}

const char kHiddenPassword[] = "inner secret";

// Answers the password dialog with the outer password and, when `hidden` is given, protection
// with that password.
ExpectDialog<VLPasswordDialog> AnswerProtected(const char* password, const char* hidden) {
  return ExpectDialog<VLPasswordDialog>([password, hidden](VLPasswordDialog* dialog) {
    EXPECT_TRUE(dialog->protectBox->IsShown());
    dialog->SetValue(password);
    if (hidden != nullptr) {
      dialog->protectBox->SetValue(true);
      dialog->hiddenField->SetValue(hidden);
    }
    return wxID_OK;
  });
}

// A container whose outer file system spans the hidden volume behind its stored part.
class HiddenProtectionWindowTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    const uint32_t whole = 4 * 1048576, stored = 2 * 1048576;
    FatImageFile outer(12, whole / 512, 4, "OUTER");
    ASSERT_TRUE(outer.ok());
    ASSERT_EQ(::truncate(outer.path().c_str(), stored), 0);
    FatImageFile inner(12, (whole - stored - 1536) / 512, 1, "INNER");
    ASSERT_TRUE(inner.ok());
    ASSERT_TRUE(inner.PutFile("/secret.txt", "hidden words"));
    path = (dir.path() / "h.tc").string();
    EncryptOptions options;
    options.hiddenImage = inner.path();
    options.hiddenPassword = kHiddenPassword;
    wxString error;
    ASSERT_TRUE(EncryptImageToContainer(outer.path(), path, kTestPassword, options, error))
        << error.utf8_string();
    hiddenStart = 512 + stored;
  }
  std::string HiddenBytes() const { return ReadBytes(path).substr(hiddenStart); }

  std::string path;
  size_t hiddenStart = 0;
};

TEST_F(HiddenProtectionWindowTest, ProtectedOpenShowsItAndRefusesTheHiddenArea) {
  const std::string before = HiddenBytes();
  const wxString plainTitle = frame->GetTitle();
  VL_TEST_DIALOG(List()->LoadContainer(wxString::FromUTF8(path)),
                 AnswerProtected(kTestPassword, kHiddenPassword));
  ASSERT_TRUE(List()->container);
  EXPECT_TRUE(HiddenVolumeProtected(*List()->container));
  EXPECT_EQ(StatusField(0), wxString::FromUTF8(path) + " (hidden volume protected)");
  EXPECT_EQ(frame->GetTitle(), wxString::FromUTF8(fs::path(path).filename().string()) +
                                   L" (hidden volume protected) \u2014 Vaultlens");

  const fs::path large = dir.path() / "large.bin";
  WriteBytes(large, std::string(3 * 1048576, 'x'));
  SeenMessage seen;
  VL_TEST_DIALOG(List()->ImportHostItems({wxString::FromUTF8(large.string())}),
                 RecordMessage(&seen));
  EXPECT_EQ(seen.text,
            "Not enough space: the rest is protected for the hidden volume. Nothing was imported.");
  EXPECT_TRUE(HiddenBytes() == before);

  Menu(kCloseId);
  EXPECT_EQ(frame->GetTitle(), plainTitle);
}

TEST_F(HiddenProtectionWindowTest, WrongHiddenPasswordOpensNothing) {
  wxString problem;
  VL_TEST_DIALOG(List()->LoadContainer(wxString::FromUTF8(path)),
                 AnswerProtected(kTestPassword, "guess"),
                 ExpectDialog<VLPasswordDialog>([&problem](VLPasswordDialog* dialog) {
                   problem = dialog->problemText;
                   EXPECT_EQ(dialog->hiddenField->GetValue(), "");
                   return wxID_CANCEL;
                 }));
  EXPECT_FALSE(List()->container);
  EXPECT_EQ(problem, "The password for hidden-volume protection opens no hidden volume.");
}

TEST_F(HiddenProtectionWindowTest, WithoutProtectionTheOuterVolumeOpensPlainly) {
  VL_TEST_DIALOG(List()->LoadContainer(wxString::FromUTF8(path)),
                 AnswerProtected(kTestPassword, nullptr));
  ASSERT_TRUE(List()->container);
  EXPECT_FALSE(HiddenVolumeProtected(*List()->container));
  EXPECT_EQ(StatusField(0), wxString::FromUTF8(path));
}

}  // namespace
}  // namespace change_test
