// SPDX-License-Identifier: GPL-3.0-or-later
// The password question names the container's folder for every path it is given, and stays
// centred on its frame while the frame is placed (as the window manager places a frame that
// has only just come up with a container from the command line) until the user acts in it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <wx/filename.h>

#include "tests/ui/ui_fixture.h"
#include "ui/password_dialog.h"

namespace {

TEST(PasswordQuestionTest, NamesTheFolderOfEveryPath) {
  ScopedWorkDir dir;
  const wxString here = wxFileName::GetCwd();
  const struct {
    const char* given;
    wxString folder;
  } cases[] = {
      {"/data/demo.tc", "/data"},
      {"demo.tc", here},
      {"sub/demo.tc", here + "/sub"},
      {"./sub/../demo.tc", here},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(PasswordQuestion(c.given),
              wxString::FromUTF8("Enter the password for \u201Cdemo.tc\u201D\nin ") + c.folder);
  }
}

class PasswordPlacementTest : public FrameTest {
 protected:
  // The frame placed at `where` (as the window manager's answer does), told as the toolkit
  // tells it.
  void PlaceFrame(const wxPoint& where) {
    frame->SetSize(wxRect(where, wxSize(900, 600)));
    wxMoveEvent moved(where, frame->GetId());
    moved.SetEventObject(frame);
    frame->GetEventHandler()->ProcessEvent(moved);
  }
};

// The middle of `window`'s rectangle.
wxPoint Middle(const wxWindow& window) {
  const wxRect rect = window.GetRect();
  return {rect.x + rect.width / 2, rect.y + rect.height / 2};
}

TEST_F(PasswordPlacementTest, TheQuestionFollowsItsFrameUntilTheUserActs) {
  VLPasswordDialog dialog(frame, "/data/demo.tc");
  for (const wxPoint& where : {wxPoint(40, 30), wxPoint(140, 90)}) {
    PlaceFrame(where);
    const wxPoint off = Middle(dialog) - Middle(*frame);
    EXPECT_LE(std::abs(off.x), 1) << "centred on the frame at " << where.x;
    EXPECT_LE(std::abs(off.y), 1) << "centred on the frame at " << where.y;
  }

  wxKeyEvent key(wxEVT_CHAR_HOOK);
  key.m_keyCode = 'a';
  key.SetEventObject(&dialog);
  dialog.GetEventHandler()->ProcessEvent(key);
  const wxPoint typed = dialog.GetPosition();
  PlaceFrame({20, 20});
  EXPECT_EQ(dialog.GetPosition(), typed) << "a dialog in use stays where it is";
}

}  // namespace
