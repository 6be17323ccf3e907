// SPDX-License-Identifier: GPL-3.0-or-later
// Under a window manager (tools/with_wm.sh): started with a container argument, the password
// question comes up in front of the main window with the keyboard focus in its field. Run alone
// (RUN_SERIAL): the windows of tests running beside it would take the focus.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <string>
#include <vector>

#include "tests/ui/ui_fixture.h"
#include "ui/password_dialog.h"
#include "ui/vaultlens_app.h"

namespace {

bool WindowManagerRunning() {
  wxArrayString output, errors;
  if (wxExecute("xprop -root _NET_SUPPORTING_WM_CHECK", output, errors, wxEXEC_SYNC) != 0) {
    return false;
  }
  return !output.empty() && output[0].Contains("window id #");
}

// Notes which windows the window manager activates. When the password question is activated it
// notes where the keyboard focus is, then cancels the question and ends `loop`.
class ActivationLog : public wxEventFilter {
 public:
  explicit ActivationLog(wxEventLoopBase* loop) : loop_(loop) { wxEvtHandler::AddFilter(this); }
  ~ActivationLog() override { wxEvtHandler::RemoveFilter(this); }

  int FilterEvent(wxEvent& event) override {
    // What happens once the question is being ended (the frame active again) is not noted.
    if (ending_ || event.GetEventType() != wxEVT_ACTIVATE ||
        !static_cast<wxActivateEvent&>(event).GetActive()) {
      return Event_Skip;
    }
    if (auto* dialog = dynamic_cast<VLPasswordDialog*>(event.GetEventObject())) {
      order.push_back("dialog");
      ending_ = true;
      frameOnScreen = frame != nullptr && frame->IsShownOnScreen();
      dialog->CallAfter([this, dialog] { End(dialog); });
    } else if (event.GetEventObject() == frame) {
      order.push_back("frame");
    }
    return Event_Skip;
  }

  // Ends the question (and the loop) whether or not it was activated.
  void End(VLPasswordDialog* dialog) {
    ending_ = true;
    if (dialog != nullptr) {
      focusInField = wxWindow::FindFocus() == dialog->PasswordField();
      dialogActive = dialog->IsActive();
      dialog->EndModal(wxID_CANCEL);
    }
    // The outer loop ends once the question's own loop has returned to it.
    loop_->ScheduleExit();
  }

  wxWindow* frame = nullptr;
  std::vector<std::string> order;
  bool frameOnScreen = false;
  bool focusInField = false;
  bool dialogActive = false;

 private:
  wxEventLoopBase* loop_;
  bool ending_ = false;
};

TEST(PasswordFocusTest, StartedWithAContainerTheQuestionIsInFrontWithTheFocus) {
  if (!WindowManagerRunning()) GTEST_SKIP() << "needs a window manager (tools/with_wm.sh)";
  ScopedWorkDir dir;
  const wxString path = wxString::FromUTF8(ListingContainer());
  wxGUIEventLoop loop;
  wxEventLoopActivator active(&loop);
  ActivationLog log(&loop);
  // A bound that turns a question never activated into a failure rather than a hang.
  wxTimer bound;
  bool timedOut = false;
  bound.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    timedOut = true;
    VLPasswordDialog* open = nullptr;
    for (wxWindow* window : wxTopLevelWindows) {
      if (auto* dialog = dynamic_cast<VLPasswordDialog*>(window); dialog && dialog->IsModal()) {
        open = dialog;
      }
    }
    log.End(open);
  });
  bound.StartOnce(30000);

  gRealModalAllowed = true;
  VaultlensFrame* frame = ShowMainWindow({"vaultlens", path});
  log.frame = frame;
  loop.Run();
  gRealModalAllowed = false;
  bound.Stop();

  EXPECT_FALSE(timedOut) << "the password question was never activated";
  EXPECT_TRUE(log.frameOnScreen) << "the question came before its frame was on screen";
  ASSERT_FALSE(log.order.empty());
  EXPECT_EQ(log.order.back(), "dialog") << "the frame took the focus from the question";
  EXPECT_TRUE(log.dialogActive);
  EXPECT_TRUE(log.focusInField) << "the password field lacks the keyboard focus";
  EXPECT_FALSE(frame->list->container);  // cancelled
  frame->Destroy();
  wxTheApp->ProcessIdle();
}

}  // namespace
