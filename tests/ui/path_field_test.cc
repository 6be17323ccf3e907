// SPDX-License-Identifier: GPL-3.0-or-later
// The path field's keys: Ctrl+L, Esc and Tab. (Enter on a path that names no folder: the
// listing tests.)
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/menu.h>

#include <memory>

#include "tests/ui/ui_fixture.h"
#include "ui/ids.h"

namespace {

class PathFieldTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    Open(ListingContainer());
    EnterPath("/docs");
  }
  // A key pressed in the path field; true when the field left it to the toolkit.
  bool FieldKey(int keyCode) {
    wxKeyEvent event(wxEVT_KEY_DOWN);
    event.m_keyCode = keyCode;
    event.SetEventObject(frame->pathField);
    frame->pathField->GetEventHandler()->ProcessEvent(event);
    return event.GetSkipped();
  }
  void Type(const wxString& text) {
    frame->pathField->SetFocus();
    frame->pathField->ChangeValue(text);
    frame->pathField->SetInsertionPointEnd();
  }
  wxString Field() const { return frame->pathField->GetValue(); }
  bool ListHasFocus() const {
    const wxWindow* focus = wxWindow::FindFocus();
    return focus != nullptr && (focus == List() || focus->GetParent() == List());
  }
};

// The menu item that carries Ctrl+L focuses the field with its text selected, so that typing
// replaces it.
TEST_F(PathFieldTest, CtrlLFocusesTheFieldWithItsTextSelected) {
  int id = wxID_NONE;
  for (size_t m = 0; m < frame->GetMenuBar()->GetMenuCount(); ++m) {
    for (const wxMenuItem* item : frame->GetMenuBar()->GetMenu(m)->GetMenuItems()) {
      std::unique_ptr<wxAcceleratorEntry> accel(item->GetAccel());
      if (accel && accel->ToString() == "Ctrl+L") id = item->GetId();
    }
  }
  ASSERT_NE(id, wxID_NONE) << "no menu item answers Ctrl+L";
  List()->SetFocus();
  Menu(id);
  EXPECT_EQ(wxWindow::FindFocus(), frame->pathField);
  long from = 0, to = 0;
  frame->pathField->GetSelection(&from, &to);
  EXPECT_EQ(from, 0);
  EXPECT_EQ(to, long(Field().length()));
  EXPECT_EQ(Field(), "/docs/");
}

// Esc gives up what was typed: the folder on screen shows again and the keyboard goes back to
// the list.
TEST_F(PathFieldTest, EscapePutsTheCurrentPathBack) {
  Type("/order/Ze");
  EXPECT_FALSE(FieldKey(WXK_ESCAPE));
  EXPECT_EQ(Field(), "/docs/");
  EXPECT_EQ(List()->CurrentPath(), "/docs/");
  EXPECT_TRUE(ListHasFocus());
}

// Tab completes the last part from the container's folders, letter case aside; with nothing
// to complete (no match, several without more in common, a file's name) it moves on as usual.
TEST_F(PathFieldTest, TabCompletesFolderNames) {
  const struct {
    const char* typed;
    const char* completed;  // null: nothing to complete, the key moves on
  } cases[] = {
      {"/or", "/order/"},        {"/order/z", "/order/Zeta/"}, {"/order/", nullptr},
      {"/docs/o", "/docs/old/"}, {"/docs/k", nullptr},         {"/nowhere/a", nullptr},
      {"/docs/old/", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Type(c.typed);
    const bool movedOn = FieldKey(WXK_TAB);
    EXPECT_EQ(movedOn, c.completed == nullptr);
    EXPECT_EQ(Field(), c.completed != nullptr ? c.completed : c.typed);
    if (c.completed != nullptr)
      EXPECT_EQ(frame->pathField->GetInsertionPoint(), long(Field().length()));
  }
  // Enter then shows the completed folder.
  Type("/order/z");
  FieldKey(WXK_TAB);
  EnterPath(Field());
  EXPECT_EQ(List()->CurrentPath(), "/order/Zeta/");
}

}  // namespace
