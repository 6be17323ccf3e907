// SPDX-License-Identifier: GPL-3.0-or-later
// The selection and the focus after the list is read anew (a rename, an import, F5): they stay on
// the same entries, found by name, and the next Delete asks about and deletes exactly those.
#include <functional>

#include "tests/ui/change_fixture.h"

namespace change_test {
namespace {

class SelectionAfterRefreshTest : public ChangeTest {
 protected:
  void SetUp() override {
    ChangeTest::SetUp();
    // Two files whose order in the folder is not the order the list shows.
    PutFile("/order/zz.txt", "zz");
    PutFile("/order/aa.txt", "aa");
    EnterPath("/order");
  }
  // Selects `name` alone and gives it the focus, as a click on its row does.
  void Click(const wxString& name) {
    Select({name});
    const long index = IndexOf(name);
    List()->SetItemState(index, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
    SelectEvent(index);
  }
  std::vector<wxString> Selected() const {
    std::vector<wxString> texts;
    for (long i = List()->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i != -1;
         i = List()->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
      texts.push_back(List()->GetItemText(i));
    }
    return texts;
  }
  wxString Focused() const {
    const long i = List()->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
    return i < 0 ? wxString() : List()->GetItemText(i);
  }
  // Presses Delete, answers Yes and returns the question and the progress messages.
  std::vector<wxString> DeleteAnsweringYes() {
    std::vector<SeenMessage> asked;
    VL_TEST_DIALOG(PressKey(WXK_DELETE), ExpectDialog<wxMessageDialog>([&](wxMessageDialog* d) {
                     asked.push_back({d->GetMessage(), d->GetCaption(), 0, {}});
                     return wxID_YES;
                   }));
    std::vector<wxString> seen;
    for (const SeenMessage& message : asked) seen.push_back(message.text);
    for (const SeenProgress& shown : progress)
      for (const wxString& message : shown.messages) seen.push_back(message);
    return seen;
  }
};

// Each change lists the folder anew; the row selected before is selected after (under its new
// name for a rename), and Delete takes it, not the row that now stands where it stood.
TEST_F(SelectionAfterRefreshTest, ChangesKeepTheSelectionOnTheSameEntries) {
  const struct {
    const char* name;
    const char* clicked;
    std::function<void()> change;
    const char* selectedAfter;
  } cases[] = {
      {"rename", "zz.txt", [this] { EndEdit(IndexOf("zz.txt"), "b0.txt"); }, "b0.txt"},
      {"import of a file listed before it", "aa.txt",
       [this] {
         WriteBytes(host / "0new.txt", "new");
         List()->ImportHostItems({wxString::FromUTF8((host / "0new.txt").string())});
       },
       "aa.txt"},
      {"F5 after a change beside the window", "0new.txt",
       [this] {
         PutFile("/order/0beside.txt", "beside");
         PressKey(WXK_F5);
       },
       "0new.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Click(c.clicked);
    c.change();
    progress.clear();
    EXPECT_EQ(Selected(), (std::vector<wxString>{c.selectedAfter}));
    EXPECT_EQ(Focused(), c.selectedAfter);
    EXPECT_EQ(List()->selectedPath, "/order/" + wxString(c.selectedAfter));
    const std::vector<wxString> seen = DeleteAnsweringYes();
    EXPECT_EQ(seen,
              (std::vector<wxString>{
                  wxString::FromUTF8("Delete \u201c" + std::string(c.selectedAfter) + "\u201d?"),
                  "Deleting /order/" + wxString(c.selectedAfter)}));
    EXPECT_FALSE(Exists(std::string("/order/") + c.selectedAfter));
  }
  // The files never selected are all still there.
  EXPECT_EQ(Items(),
            (std::vector<wxString>{"..", "alpha", "Zeta", "0beside.txt", "A.txt", "b.txt"}));
  ExpectClean();
}

// An entry that is gone after the change takes its selection with it: nothing is selected, and
// a rename that was aimed at it has nothing to act on.
TEST_F(SelectionAfterRefreshTest, AnEntryMovedAwayLeavesNothingSelected) {
  Click("b.txt");
  EndEdit(IndexOf("b.txt"), "alpha/b.txt");
  EXPECT_TRUE(Selected().empty());
  EXPECT_TRUE(List()->selectedPath.empty()) << List()->selectedPath;
  PressKey(WXK_DELETE);  // any question would fail the test as an unexpected dialog
  EXPECT_EQ(Referee("/order/alpha/b.txt"), "b");
  EXPECT_EQ(Referee("/order/A.txt"), "A");
}

}  // namespace
}  // namespace change_test
