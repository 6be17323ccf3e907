// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/ui/change_fixture.h"

namespace change_test {
namespace {

ExpectDialog<wxMessageDialog> AnswerDelete(int answer, std::vector<SeenMessage>* seen) {
  return ExpectDialog<wxMessageDialog>([answer, seen](wxMessageDialog* dialog) {
    seen->push_back({dialog->GetMessage(), dialog->GetCaption(), dialog->GetMessageDialogStyle(),
                     dialog->GetExtendedMessage()});
    return answer;
  });
}

using DeleteSelectionTest = ChangeTest;

// The question names what goes; answering No (Cancel) deletes nothing and shows no progress.
TEST_F(DeleteSelectionTest, TheQuestionNamesWhatGoes) {
  PutFolder("/docs/more");
  PutFile("/docs/more/m1.txt", "1");
  PutFile("/docs/more/m2.txt", "2");
  const struct {
    const char* folder;
    std::vector<wxString> selected;
    const char* question;
  } cases[] = {
      {"/docs", {"k1023.bin"}, "Delete \u201ck1023.bin\u201d?"},
      {"/docs", {"old"}, "Delete the folder \u201cold\u201d with 1 file?"},
      {"/order", {"Zeta"}, "Delete the folder \u201cZeta\u201d?"},
      {"/docs", {"k1023.bin", "k1024.exe"}, "Delete 2 files?"},
      {"/docs", {"old", "k1023.bin", "k1024.exe"}, "Delete 3 items, including 1 folder with 1 file?"},
      {"/docs", {"old", "more", "k1023.bin"}, "Delete 3 items, including 2 folders with 3 files?"},
      {"/order", {".", "..", "A.txt"}, "Delete \u201cA.txt\u201d?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.question);
    EnterPath(c.folder);
    Select(c.selected);
    std::vector<SeenMessage> asked;
    VL_TEST_DIALOG(PressKey(WXK_DELETE), AnswerDelete(wxID_NO, &asked));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, wxString::FromUTF8(c.question));
    EXPECT_EQ(asked[0].extended, "This cannot be undone.");
    EXPECT_EQ(asked[0].caption, "Delete");
    EXPECT_TRUE(asked[0].style & wxNO_DEFAULT);
  }
  EXPECT_TRUE(progress.empty());
  EXPECT_TRUE(Exists("/docs/k1023.bin"));
  EXPECT_TRUE(Exists("/docs/old/notes.txt"));
  EXPECT_TRUE(Exists("/order/A.txt"));
}

TEST_F(DeleteSelectionTest, FolderTreeGoesDepthFirstWithMessagesForFilesOnly) {
  PutFolder("/t");
  PutFolder("/t/sub");
  // Large enough for the free figure (in hundredths of a megabyte) to change.
  PutFile("/t/a.txt", std::string(100000, 'a'));
  PutFile("/t/sub/b.txt", std::string(100000, 'b'));
  PutFile("/t/sub/c.txt", std::string(100000, 'c'));
  List()->RefreshFolder();
  List()->RefreshUsage();
  const wxString freeBefore = StatusField(3);
  Select({"t"});
  std::vector<SeenMessage> asked;
  VL_TEST_DIALOG(PressKey(WXK_DELETE), AnswerDelete(wxID_YES, &asked));
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0].title, "Delete");
  EXPECT_EQ(progress[0].maximum, 3);
  EXPECT_EQ(progress[0].messages,
            (std::vector<wxString>{"Deleting /t/sub/b.txt", "Deleting /t/sub/c.txt",
                                   "Deleting /t/a.txt"}));
  EXPECT_FALSE(Exists("/t"));
  EXPECT_EQ(Items(), (std::vector<wxString>{"colours", "docs", "order"}));
  EXPECT_NE(StatusField(3), freeBefore) << "the usage fields are refreshed";
}

TEST_F(DeleteSelectionTest, DotEntriesOfASubfolderAreNeverDeleted) {
  EnterPath("/order");
  Select({"..", "A.txt", "Zeta"});
  std::vector<SeenMessage> asked;
  VL_TEST_DIALOG(PressKey(WXK_DELETE), AnswerDelete(wxID_YES, &asked));
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0].messages, (std::vector<wxString>{"Deleting /order/A.txt"}));
  EXPECT_EQ(Items(), (std::vector<wxString>{"..", "alpha", "b.txt"}));
  EXPECT_TRUE(Exists("/order/b.txt"));
  EXPECT_TRUE(Exists("/docs/k1023.bin"));
}

// Nothing to name, nothing to ask: no question and no progress (any dialog would fail the test).
TEST_F(DeleteSelectionTest, NothingSelectedOrOnlyDotsAsksNothing) {
  EnterPath("/order");
  for (const std::vector<wxString>& selected : {std::vector<wxString>{}, {".."}}) {
    Select(selected);
    PressKey(WXK_DELETE);
  }
  EXPECT_TRUE(progress.empty());
  EXPECT_EQ(Items().size(), 5u);
}

class RenameTest : public ChangeTest {
 protected:
  void SetUp() override {
    ChangeTest::SetUp();
    EnterPath("/order");
  }
  // Selects the item named `from` and ends a label edit on it with `label`.
  bool Rename(const wxString& from, const wxString& label, bool cancelled = false) {
    const long index = IndexOf(from);
    SelectEvent(index);
    return EndEdit(index, label, cancelled);
  }
};

TEST_F(RenameTest, OntoAnExistingNameGivesTheErrorBox) {
  std::vector<SeenMessage> boxes;
  bool kept = false;
  VL_TEST_DIALOG(kept = Rename("A.txt", "b.txt"), RecordInto(&boxes));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Error");
  EXPECT_EQ(boxes[0].text, wxString::FromUTF8("\u201cb.txt\u201d already exists in this folder."));
  EXPECT_EQ(boxes[0].extended, "") << "no error number, no paths";
  EXPECT_FALSE(kept) << "the typed label never lands on the item";
  EXPECT_EQ(Items(), (std::vector<wxString>{"..", "alpha", "Zeta", "A.txt", "b.txt"}))
      << "the folder is listed again: one row per name the volume holds";
  EXPECT_EQ(Referee("/order/A.txt"), "A");
  EXPECT_EQ(Referee("/order/b.txt"), "b");
}

// Whatever label a row shows (a label left over by an edit, a name cut by the toolkit), every
// action takes the entry the volume holds at that row.
TEST_F(RenameTest, ActionsTakeTheRowsEntryNotItsLabel) {
  const long a = IndexOf("A.txt");
  List()->SetItemText(a, "b.txt");
  Select({});
  List()->SetItemState(a, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  SelectEvent(a);
  std::vector<SeenMessage> asked;
  VL_TEST_DIALOG(PressKey(WXK_DELETE), AnswerDelete(wxID_YES, &asked));
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0].messages, (std::vector<wxString>{"Deleting /order/A.txt"}));
  EXPECT_FALSE(Exists("/order/A.txt"));
  EXPECT_EQ(Referee("/order/b.txt"), "b");

  // The rename source too comes from the row, not from its label.
  const long zeta = IndexOf("Zeta");
  List()->SetItemText(zeta, "alpha");
  SelectEvent(zeta);
  EXPECT_FALSE(EndEdit(zeta, "Zeta2"));
  EXPECT_TRUE(Exists("/order/Zeta2"));
  EXPECT_TRUE(Exists("/order/alpha"));
}

TEST_F(RenameTest, EscapeAndUnchangedNamesCallNothing) {
  const std::vector<wxString> before = Items();
  EXPECT_TRUE(Rename("A.txt", "", /*cancelled=*/true));
  EXPECT_FALSE(Rename("A.txt", "A.txt"));
  EXPECT_FALSE(Rename("A.txt", ""));
  EXPECT_EQ(Items(), before);
  EXPECT_EQ(Referee("/order/A.txt"), "A");
}

TEST_F(RenameTest, NewNameIsListedAndReachesTheContainer) {
  EXPECT_FALSE(Rename("A.txt", "renamed.txt")) << "the new listing shows the name";
  EXPECT_EQ(Items(), (std::vector<wxString>{"..", "alpha", "Zeta", "b.txt", "renamed.txt"}));
  EXPECT_EQ(Referee("/order/renamed.txt"), "A");
  EXPECT_FALSE(Exists("/order/A.txt"));
}

// A label that changes only the letter case renames the entry (a file and a folder): no error
// box, the row shows the new spelling, the volume holds it.
TEST_F(RenameTest, LetterCaseOnlyRenames) {
  EXPECT_FALSE(Rename("A.txt", "a.TXT")) << "the new listing shows the name";
  EXPECT_FALSE(Rename("Zeta", "zeta"));
  EXPECT_EQ(Items(), (std::vector<wxString>{"..", "alpha", "zeta", "a.TXT", "b.txt"}));
  EXPECT_EQ(Referee("/order/a.TXT"), "A");
}

// A label with an outer space would be stored trimmed, as another name: the rename is refused
// with the error box, and the entry keeps its name.
TEST_F(RenameTest, LabelWithAnOuterSpaceIsRefused) {
  for (const char* label : {"c.txt ", " c.txt"}) {
    SCOPED_TRACE(label);
    std::vector<SeenMessage> boxes;
    VL_TEST_DIALOG(Rename("A.txt", label), RecordInto(&boxes));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].extended, "Invalid file name: " + wxString(label) + ".");
  }
  EXPECT_EQ(Items(), (std::vector<wxString>{"..", "alpha", "Zeta", "A.txt", "b.txt"}));
  EXPECT_EQ(Referee("/order/A.txt"), "A");
  EXPECT_FALSE(Exists("/order/c.txt"));
}

TEST_F(RenameTest, LabelWithSlashMovesIntoAnExistingSubfolder) {
  Rename("A.txt", "alpha/moved.txt");
  EXPECT_EQ(Referee("/order/alpha/moved.txt"), "A");
  EXPECT_FALSE(Exists("/order/A.txt"));
  EXPECT_EQ(Items(), (std::vector<wxString>{"..", "alpha", "Zeta", "b.txt"}));
}

TEST_F(RenameTest, DotEditsAreTurnedAwayAndChangeNothing) {
  const struct {
    const char* from;
    const char* label;
  } cases[] = {{"..", "x"},          {"A.txt", "."},        {"A.txt", ".."},
               {"Zeta", "../Zeta2"}, {"A.txt", "alpha/.."}, {"A.txt", "alpha/"},
               {"b.txt", "alpha//b"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.label);
    EXPECT_FALSE(Rename(c.from, c.label)) << "the old label shows again";
  }
  EXPECT_EQ(Items(), (std::vector<wxString>{"..", "alpha", "Zeta", "A.txt", "b.txt"}));
  EnterPath("/");
  EXPECT_EQ(Items(), (std::vector<wxString>{"colours", "docs", "order"}));
  EXPECT_EQ(Referee("/order/A.txt"), "A");
}

}  // namespace
}  // namespace change_test
