// SPDX-License-Identifier: GPL-3.0-or-later
// The rename field: what it selects when it opens, how it stays open on a name that is taken,
// and the rows it never opens on.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/textctrl.h>

#include <memory>

#include "tests/ui/change_fixture.h"

namespace change_test {
namespace {

class RenameFieldTest : public ChangeTest {
 protected:
  // Selects only the row `name` and asks for a rename as F2 does.
  wxTextCtrl* PressF2(const wxString& name) {
    Select({name});
    Menu(kRenameId);
    return List()->GetEditControl();
  }
  // The edit the toolkit starts a moment after a second click on a selected row.
  wxTextCtrl* SlowClick(const wxString& name) {
    Select({name});
    SelectEvent(IndexOf(name));
    static_cast<wxListCtrl*>(List())->EditLabel(IndexOf(name));
    wxTheApp->ProcessPendingEvents();
    return List()->GetEditControl();
  }
  bool MenuEnabled(int id) {
    frame->DoMenuUpdates();
    return frame->GetMenuBar()->IsEnabled(id);
  }
};

struct Selected {
  long from = -1, to = -1;
  bool operator==(const Selected&) const = default;
};
Selected SelectionOf(wxTextCtrl* editor) {
  Selected range;
  editor->GetSelection(&range.from, &range.to);
  return range;
}

// F2 and a slow click select the name without its extension; a folder's name, and a name with
// nothing before its only dot, are selected whole.
TEST_F(RenameFieldTest, TheFieldSelectsTheNameWithoutItsExtension) {
  const struct {
    const char* folder;
    const char* name;
    Selected selected;
  } cases[] = {
      {"/colours", "report.txt", {0, 6}},
      {"/colours", "archive.tar.gz", {0, 11}},
      {"/colours", ".txt", {0, 4}},
      {"/order", "Zeta", {0, 4}},
      {"/", "docs", {0, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EnterPath(c.folder);
    for (const bool slow : {false, true}) {
      SCOPED_TRACE(slow ? "slow click" : "F2");
      wxTextCtrl* editor = slow ? SlowClick(c.name) : PressF2(c.name);
      ASSERT_NE(editor, nullptr);
      EXPECT_EQ(editor->GetValue(), c.name);
      EXPECT_EQ(SelectionOf(editor), c.selected);
      List()->EndEditLabel(true);
    }
  }
}

// A name that another entry has: the box names it without error numbers, and the field opens
// again on the same row with what was typed, so that the user can correct it.
TEST_F(RenameFieldTest, ATakenNameKeepsTheFieldOpenWithTheTypedName) {
  EnterPath("/order");
  wxTextCtrl* editor = PressF2("A.txt");
  ASSERT_NE(editor, nullptr);
  editor->SetValue("b.txt");
  std::vector<SeenMessage> boxes;
  VL_TEST_DIALOG(List()->EndEditLabel(false), RecordInto(&boxes));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, wxString::FromUTF8("\u201cb.txt\u201d already exists in this folder."));
  EXPECT_EQ(boxes[0].extended, "");
  wxTheApp->ProcessPendingEvents();
  editor = List()->GetEditControl();
  ASSERT_NE(editor, nullptr) << "the field is open again";
  EXPECT_EQ(List()->GetItemText(List()->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)),
            "A.txt");
  EXPECT_EQ(editor->GetValue(), "b.txt");
  EXPECT_EQ(SelectionOf(editor), (Selected{0, 1}));
  // Corrected, the name goes through.
  editor->SetValue("c.txt");
  List()->EndEditLabel(false);
  wxTheApp->ProcessPendingEvents();
  EXPECT_EQ(List()->GetEditControl(), nullptr);
  EXPECT_EQ(Items(), (std::vector<wxString>{"..", "alpha", "Zeta", "b.txt", "c.txt"}));
  EXPECT_EQ(Referee("/order/c.txt"), "A");
  EXPECT_EQ(Referee("/order/b.txt"), "b");
}

// ".." is the parent folder: no command renames or deletes it, and no edit opens on it.
TEST_F(RenameFieldTest, TheParentRowIsNeverRenamedOrDeleted) {
  EnterPath("/order");
  Select({".."});
  EXPECT_FALSE(MenuEnabled(kRenameId));
  EXPECT_FALSE(MenuEnabled(wxID_DELETE));
  std::unique_ptr<wxMenu> menu(List()->BuildContextMenu());
  EXPECT_FALSE(menu->IsEnabled(kRenameId));
  EXPECT_FALSE(menu->IsEnabled(wxID_DELETE));
  EXPECT_EQ(List()->EditLabel(IndexOf("..")), nullptr);
  EXPECT_EQ(SlowClick(".."), nullptr);
  // With an entry beside it, the commands act on the entry.
  Select({"..", "A.txt"});
  EXPECT_TRUE(MenuEnabled(wxID_DELETE));
  menu.reset(List()->BuildContextMenu());
  EXPECT_TRUE(menu->IsEnabled(wxID_DELETE));
}

}  // namespace
}  // namespace change_test
