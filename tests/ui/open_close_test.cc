// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/filename.h>

#include <fstream>

#include "container/file_transfer.h"
#include "tests/ui/ui_fixture.h"
#include "ui/ids.h"
#include "ui/password_dialog.h"
#include "ui/vaultlens_app.h"

namespace {

using OpenCloseTest = FrameTest;

TEST_F(OpenCloseTest, CommandLineArgumentAsksForThePasswordAndShowsTheRoot) {
  DestroyFrame();
  const wxString path = wxString::FromUTF8(ListingContainer());
  // The question waits until the frame is on screen (the toolkit's show notification, which
  // under a window manager comes late and is sent here as the toolkit would), then for the
  // event loop.
  frame = ShowMainWindow({"vaultlens", path});
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->IsShown());
  EXPECT_FALSE(List()->container);
  for (int shown = 0; shown < 2; ++shown) {  // a second notification asks nothing more
    wxShowEvent event(frame->GetId(), true);
    event.SetEventObject(frame);
    frame->ProcessWindowEvent(event);
  }
  VL_TEST_DIALOG(wxTheApp->ProcessPendingEvents(), AnswerPassword(kTestPassword));
  EXPECT_EQ(Items(), (std::vector<wxString>{"colours", "docs", "order"}));
  EXPECT_EQ(frame->pathField->GetValue(), "/");
  EXPECT_EQ(StatusField(0), path);
  EXPECT_EQ(StatusField(1), "Size: 10.00 MiB");
  EXPECT_TRUE(StatusField(2).StartsWith("Used: ")) << StatusField(2);
  EXPECT_TRUE(StatusField(3).StartsWith("Free: ")) << StatusField(3);
}

TEST_F(OpenCloseTest, WithoutArgumentTheWindowStartsEmpty) {
  DestroyFrame();
  frame = ShowMainWindow({"vaultlens"});
  wxTheApp->ProcessPendingEvents();  // nothing is queued: any dialog would fail the test
  EXPECT_TRUE(Items().empty());
  EXPECT_EQ(frame->pathField->GetValue(), "");
  for (int field = 0; field < 4; ++field) EXPECT_EQ(StatusField(field), "");
  EXPECT_EQ(frame->GetTitle(), "Vaultlens");
  EXPECT_TRUE(frame->emptyHint->IsShown());
  EXPECT_EQ(frame->emptyHint->GetLabel(), "Open a container with Ctrl+O, or drop one here");
}

// What one showing of the password dialog found, and the answer it gave.
struct PasswordRound {
  VLPasswordDialog* dialog;
  wxString problem;     // the reason shown under the field, empty when hidden
  wxString message;     // the dialog's question
  wxString typedValue;  // what the field held when the dialog came up
};

ExpectDialog<wxPasswordEntryDialog> TypePassword(std::vector<PasswordRound>* rounds,
                                                 const char* password, int answer = wxID_OK) {
  return ExpectDialog<wxPasswordEntryDialog>([=](wxPasswordEntryDialog* shown) {
    auto* dialog = dynamic_cast<VLPasswordDialog*>(shown);
    EXPECT_NE(dialog, nullptr);
    if (dialog == nullptr) return int(wxID_CANCEL);
    rounds->push_back({dialog, dialog->problem->IsShown() ? dialog->problemText : "",
                       dialog->question, dialog->GetValue()});
    dialog->SetValue(password);
    return answer;
  });
}

TEST_F(OpenCloseTest, WrongPasswordIsToldInTheDialogWhichTakesTheNextTry) {
  Open(SecondContainer());
  std::vector<PasswordRound> rounds;
  VL_TEST_DIALOG(List()->LoadContainer(wxString::FromUTF8(ListingContainer())),
                 TypePassword(&rounds, "wrong"), TypePassword(&rounds, kTestPassword));
  ASSERT_EQ(rounds.size(), 2u);
  // One dialog, shown again with the reason and an empty field; no error box, no file dialog.
  EXPECT_EQ(rounds[0].dialog, rounds[1].dialog);
  EXPECT_EQ(rounds[0].problem, "");
  EXPECT_EQ(rounds[1].problem,
            "Not a TrueCrypt or VeraCrypt volume, or the password, PIM or keyfiles are "
            "incorrect.");
  EXPECT_EQ(rounds[1].typedValue, "");
  // It names the file and its folder.
  const wxString path = wxString::FromUTF8(ListingContainer());
  EXPECT_TRUE(rounds[0].message.Contains(wxFileName(path).GetFullName())) << rounds[0].message;
  EXPECT_TRUE(rounds[0].message.Contains(wxFileName(path).GetPath())) << rounds[0].message;
  ASSERT_TRUE(List()->container);
  EXPECT_EQ(Items(), (std::vector<wxString>{"colours", "docs", "order"}));
  EXPECT_EQ(StatusField(0), path);
}

TEST_F(OpenCloseTest, CancelAfterAWrongPasswordLeavesNothingOpen) {
  Open(ListingContainer());
  ASSERT_TRUE(List()->container);
  std::vector<PasswordRound> rounds;
  VL_TEST_DIALOG(List()->LoadContainer(wxString::FromUTF8(SecondContainer())),
                 TypePassword(&rounds, "wrong"), TypePassword(&rounds, "", wxID_CANCEL));
  ASSERT_EQ(rounds.size(), 2u);
  // The first container closed at the first try, as one container is open at a time.
  EXPECT_FALSE(List()->container);
  EXPECT_TRUE(Items().empty());
  EXPECT_EQ(frame->pathField->GetValue(), "");
  for (int field = 0; field < 4; ++field) EXPECT_EQ(StatusField(field), "");
  EXPECT_EQ(frame->GetTitle(), "Vaultlens");
}

TEST_F(OpenCloseTest, MissingFileIsToldInTheDialog) {
  std::vector<PasswordRound> rounds;
  VL_TEST_DIALOG(List()->LoadContainer("/nonexistent/none.tc"),
                 TypePassword(&rounds, kTestPassword), TypePassword(&rounds, "", wxID_CANCEL));
  ASSERT_EQ(rounds.size(), 2u);
  EXPECT_TRUE(rounds[1].problem.StartsWith("Error loading volume.")) << rounds[1].problem;
  EXPECT_TRUE(rounds[1].problem.Contains("/nonexistent/none.tc")) << rounds[1].problem;
  EXPECT_FALSE(List()->container);
}

TEST_F(OpenCloseTest, ShowPasswordKeepsWhatWasTypedAndWipesTheHiddenCopy) {
  VLPasswordDialog dialog(frame, "/data/demo.tc");
  dialog.SetValue("s3cret");
  EXPECT_TRUE(dialog.PasswordField()->IsShown());
  EXPECT_FALSE(dialog.plainField->IsShown());
  dialog.ShowPassword(true);
  EXPECT_TRUE(dialog.plainField->IsShown());
  EXPECT_FALSE(dialog.PasswordField()->IsShown());
  EXPECT_EQ(dialog.plainField->GetValue(), "s3cret");
  EXPECT_EQ(dialog.PasswordField()->GetValue(), "");
  EXPECT_EQ(dialog.GetValue(), "s3cret");
  dialog.plainField->ChangeValue("s3cret2");
  dialog.ShowPassword(false);
  EXPECT_EQ(dialog.GetValue(), "s3cret2");
  EXPECT_EQ(dialog.plainField->GetValue(), "");
  dialog.ClearPasswords();
  EXPECT_EQ(dialog.GetValue(), "");
}

TEST_F(OpenCloseTest, CancellingThePasswordKeepsTheOpenContainer) {
  Open(ListingContainer());
  EnterPath("/docs");
  const std::vector<wxString> before = Items();
  Container* open = List()->container.get();
  VL_TEST_DIALOG(List()->LoadContainer(wxString::FromUTF8(SecondContainer())),
                 AnswerPassword(kTestPassword, wxID_CANCEL));
  EXPECT_EQ(List()->container.get(), open);
  EXPECT_EQ(Items(), before);
  EXPECT_EQ(frame->pathField->GetValue(), "/docs/");
  // The container still answers.
  EnterPath("/order");
  EXPECT_EQ(frame->pathField->GetValue(), "/order/");
}

TEST_F(OpenCloseTest, OpeningASecondContainerClosesTheFirst) {
  Open(ListingContainer());
  EnterPath("/docs");
  Open(SecondContainer());
  EXPECT_EQ(Items(), (std::vector<wxString>{"second.txt"}));
  EXPECT_EQ(frame->pathField->GetValue(), "/");
  EXPECT_EQ(StatusField(0), wxString::FromUTF8(SecondContainer()));
  // And back: only one container is open at a time, so this works only if the second closed.
  Open(ListingContainer());
  EXPECT_EQ(Items(), (std::vector<wxString>{"colours", "docs", "order"}));
}

TEST_F(OpenCloseTest, CloseCommandEmptiesTheWindowWithOrWithoutContainer) {
  Menu(kCloseId);  // nothing open: no message, nothing to do
  EXPECT_TRUE(Items().empty());
  Open(ListingContainer());
  ASSERT_FALSE(Items().empty());
  Menu(kCloseId);
  EXPECT_FALSE(List()->container);
  EXPECT_TRUE(Items().empty());
  EXPECT_EQ(frame->pathField->GetValue(), "");
  // Nothing to list once closed.
  PressKey(WXK_F5);
  EXPECT_TRUE(Items().empty());
}

TEST_F(OpenCloseTest, CancellingTheFileDialogChangesNothing) {
  Open(ListingContainer());
  EnterPath("/docs");
  const std::vector<wxString> before = Items();
  VL_TEST_DIALOG(Menu(kOpenId), ExpectDialog<wxFileDialog>([](wxFileDialog* dialog) {
                   EXPECT_EQ(dialog->GetMessage(), "Open Container");
                   return wxID_CANCEL;
                 }));
  EXPECT_TRUE(List()->container);
  EXPECT_EQ(Items(), before);
}

TEST_F(OpenCloseTest, UsageRefreshShowsTheNewFigures) {
  const std::string path = CopyOfListingContainer();
  Open(path);
  const wxString freeBefore = StatusField(3);
  ASSERT_TRUE(DeleteEntry(*List()->container, "/docs/big.gz"));
  List()->RefreshUsage();
  EXPECT_NE(StatusField(3), freeBefore);
  EXPECT_TRUE(StatusField(2).StartsWith("Used: 0.0")) << StatusField(2);
}

}  // namespace
