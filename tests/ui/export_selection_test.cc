// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/ui/change_fixture.h"

namespace change_test {
namespace {

class ExportSelectionTest : public ChangeTest {
 protected:
  void SetUp() override {
    ChangeTest::SetUp();
    PutFolder("/order/alpha/sub");
    PutFile("/order/alpha/one.txt", "one");
    PutFile("/order/alpha/two.txt", "two");
    PutFile("/order/alpha/sub/deep.txt", "deep");
    EnterPath("/order");
  }
};

TEST_F(ExportSelectionTest, FoldersBeforeFilesDepthFirstWithOneCountForAll) {
  Select({"alpha", "A.txt", "b.txt"});
  List()->ExportSelection(wxString::FromUTF8(host.string()));
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0].title, "Export");
  EXPECT_EQ(progress[0].maximum, 5);
  EXPECT_EQ(
      progress[0].messages,
      (std::vector<wxString>{"Exporting /order/alpha/sub/deep.txt",
                             "Exporting /order/alpha/one.txt", "Exporting /order/alpha/two.txt",
                             "Exporting /order/A.txt", "Exporting /order/b.txt"}));
  EXPECT_EQ(ReadBytes(host / "alpha/sub/deep.txt"), "deep");
  EXPECT_EQ(ReadBytes(host / "alpha/one.txt"), "one");
  EXPECT_EQ(ReadBytes(host / "alpha/two.txt"), "two");
  EXPECT_EQ(ReadBytes(host / "A.txt"), "A");
  EXPECT_EQ(ReadBytes(host / "b.txt"), "b");
  // Plaintext copies are private to the user.
  EXPECT_EQ(fs::status(host / "alpha").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_FALSE(List()->progressDialog) << "the dialog goes at the end";
}

TEST_F(ExportSelectionTest, DotEntriesExportAndCountNothing) {
  Select({".", ".."});
  List()->ExportSelection(wxString::FromUTF8(host.string()));
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_TRUE(progress[0].messages.empty());
  EXPECT_TRUE(fs::is_empty(host));
}

TEST_F(ExportSelectionTest, EmptyFolderGivesEmptyHostFolderAndNoCount) {
  PutFolder("/order/Zeta/inner");
  List()->RefreshFolder();
  Select({"Zeta", "b.txt"});
  List()->ExportSelection(wxString::FromUTF8(host.string()));
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0].messages, (std::vector<wxString>{"Exporting /order/b.txt"}));
  EXPECT_TRUE(fs::is_directory(host / "Zeta/inner"));
}

// The failure is asked about once (answered Skip) and not repeated in a summary.
TEST_F(ExportSelectionTest, FailingFileGivesOneQuestionAndTheRestGoOn) {
  // A host folder where one copy should go: that file cannot be created.
  fs::create_directories(host / "alpha/one.txt");
  Select({"alpha", "A.txt", "b.txt"});
  std::vector<SeenMessage> boxes;
  VL_TEST_DIALOG(List()->ExportSelection(wxString::FromUTF8(host.string())), RecordInto(&boxes));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Export");
  EXPECT_TRUE(boxes[0].style & wxICON_ERROR);
  EXPECT_EQ(boxes[0].text, wxString::FromUTF8("\u201cone.txt\u201d could not be exported."));
  EXPECT_TRUE(boxes[0].extended.StartsWith("Error creating file.")) << boxes[0].extended;
  EXPECT_TRUE(boxes[0].extended.Contains("alpha/one.txt")) << boxes[0].extended;
  EXPECT_EQ(progress[0].messages.size(), 5u);
  EXPECT_EQ(ReadBytes(host / "alpha/two.txt"), "two");
  EXPECT_EQ(ReadBytes(host / "alpha/sub/deep.txt"), "deep");
  EXPECT_EQ(ReadBytes(host / "b.txt"), "b");
}

// An existing host file is replaced only after the replace question, and a link in its place is
// replaced itself, never written through.
TEST_F(ExportSelectionTest, ExistingHostFilesAreReplacedOnlyAfterTheQuestion) {
  WriteBytes(host / "b.txt", "the user's b");
  fs::create_directories(host / "elsewhere");
  WriteBytes(host / "elsewhere/target.txt", "outside");
  fs::create_symlink("elsewhere/target.txt", host / "A.txt");
  std::vector<wxString> questions;
  auto answer = [&questions](int id) {
    return ExpectDialog<VLConfirmFileReplace>([id, &questions](VLConfirmFileReplace* dialog) {
      questions.push_back(dialog->questionText->GetLabel());
      return id;
    });
  };
  Select({"A.txt", "b.txt"});
  VL_TEST_DIALOG(List()->ExportSelection(wxString::FromUTF8(host.string())), answer(wxID_YES),
                 answer(wxID_NO));
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_EQ(questions[1], "This folder '" + wxString::FromUTF8(host.string()) +
                              "/' already contains a file name 'b.txt'.");
  EXPECT_EQ(ReadBytes(host / "b.txt"), "the user's b");
  EXPECT_EQ(ReadBytes(host / "elsewhere/target.txt"), "outside");
  EXPECT_FALSE(fs::is_symlink(host / "A.txt"));
  EXPECT_EQ(ReadBytes(host / "A.txt"), "A");
}

}  // namespace
}  // namespace change_test
