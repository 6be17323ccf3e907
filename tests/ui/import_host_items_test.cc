// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/ui/change_fixture.h"

namespace change_test {
namespace {

// Answers the replace question with `answer` and records the three texts it showed.
struct SeenQuestion {
  wxString question, existing, incoming;
};
ExpectDialog<VLConfirmFileReplace> AnswerReplace(int answer, std::vector<SeenQuestion>* seen) {
  return ExpectDialog<VLConfirmFileReplace>([answer, seen](VLConfirmFileReplace* dialog) {
    seen->push_back({dialog->questionText->GetLabel(), dialog->existingSizeText->GetLabel(),
                     dialog->newSizeText->GetLabel()});
    return answer;
  });
}

class ImportHostItemsTest : public ChangeTest {
 protected:
  wxString Host(const std::string& relative) const {
    return wxString::FromUTF8((host / relative).string());
  }
  void Import(const std::vector<std::string>& relatives) {
    std::vector<wxString> paths;
    for (const std::string& relative : relatives) paths.push_back(Host(relative));
    List()->ImportHostItems(paths);
  }
  std::string HostPath(const std::string& relative) const { return (host / relative).string(); }
  // Makes host file `relative` (and its folders) with `bytes`.
  void HostFile(const std::string& relative, const std::string& bytes) {
    fs::create_directories((host / relative).parent_path());
    WriteBytes(host / relative, bytes);
  }
  std::string Read(const std::string& fatPath) {
    std::string copy = (dir.path() / "read.tmp").string();
    if (!ExportFile(Mounted(), fatPath, copy)) return "<missing>";
    std::string bytes = ReadBytes(copy);
    fs::remove(copy);
    return bytes;
  }
  // Fills the container so that exactly `free` bytes stay free (a multiple of the cluster).
  void LeaveFree(uint64_t free) {
    List()->RefreshUsage();  // the free count is the one taken at mount
    const uint64_t now = FreeBytes(Mounted());
    ASSERT_GE(now, free);
    PutFile("/filler.bin", std::string(now - free, 'f'));
    List()->RefreshUsage();
    ASSERT_EQ(FreeBytes(Mounted()), free);
  }
};

// A host tree that meets /docs: two files that exist there (one in a subfolder) and two new.
class ReplaceAnswersTest : public ImportHostItemsTest {
 protected:
  void SetUp() override {
    ImportHostItemsTest::SetUp();
    HostFile("docs/k1023.bin", "new k1023");
    HostFile("docs/old/notes.txt", "new notes");
    HostFile("docs/fresh.txt", "fresh");
    HostFile("docs/old/fresh2.txt", "fresh2");
  }
};

TEST_F(ReplaceAnswersTest, YesToAllReplacesEverythingAcrossFoldersAfterOneQuestion) {
  std::vector<SeenQuestion> seen;
  VL_TEST_DIALOG(Import({"docs"}), AnswerReplace(wxID_YESTOALL, &seen));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(Read("/docs/k1023.bin"), "new k1023");
  EXPECT_EQ(Read("/docs/old/notes.txt"), "new notes");
  EXPECT_EQ(Read("/docs/fresh.txt"), "fresh");
  EXPECT_EQ(Read("/docs/old/fresh2.txt"), "fresh2");
  EXPECT_EQ(List()->replaceMode, ReplaceMode::Ask);
  ExpectClean();
  // The next import asks again.
  HostFile("again/k1024.exe", "x");
  EnterPath("/docs");
  seen.clear();
  VL_TEST_DIALOG(Import({"again/k1024.exe"}), AnswerReplace(wxID_NO, &seen));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].question, "This folder '/docs/' already contains a file name 'k1024.exe'.");
  EXPECT_EQ(seen[0].existing, "1.0 KiB");
  EXPECT_EQ(seen[0].incoming, "1 B");
  EXPECT_EQ(Read("/docs/k1024.exe"), std::string(1024, 'x'));
}

TEST_F(ReplaceAnswersTest, NoToAllKeepsEveryExistingFileButImportsNewOnes) {
  std::vector<SeenQuestion> seen;
  VL_TEST_DIALOG(Import({"docs"}), AnswerReplace(wxID_NOTOALL, &seen));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(Read("/docs/k1023.bin"), std::string(1023, 'x'));
  EXPECT_EQ(Read("/docs/old/notes.txt"), "old notes");
  EXPECT_EQ(Read("/docs/fresh.txt"), "fresh");
  EXPECT_EQ(Read("/docs/old/fresh2.txt"), "fresh2");
  ExpectClean();
}

TEST_F(ImportHostItemsTest, CancelAtTheSecondOfThreeQuestionsStopsAndStillRefreshes) {
  EnterPath("/docs");
  HostFile("k1023.bin", std::string(100 * 1024, '1'));
  HostFile("k1024.exe", "2");
  HostFile("k1536.dat", "3");
  const wxString freeBefore = StatusField(3);
  std::vector<SeenQuestion> seen;
  VL_TEST_DIALOG(Import({"k1023.bin", "k1024.exe", "k1536.dat"}), AnswerReplace(wxID_YES, &seen),
                 AnswerReplace(wxID_CANCEL, &seen));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].question, "This folder '/docs/' already contains a file name 'k1024.exe'.");
  EXPECT_EQ(Read("/docs/k1023.bin"), std::string(100 * 1024, '1'));
  EXPECT_EQ(Read("/docs/k1024.exe"), std::string(1024, 'x'));
  EXPECT_EQ(Read("/docs/k1536.dat"), std::string(1536, 'x'));
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0].title, "Import");
  EXPECT_EQ(progress[0].maximum, 3);
  EXPECT_EQ(progress[0].messages.size(), 2u) << "the third file is never reached";
  // The end step ran: the new size is listed and the usage fields show less free space.
  EXPECT_EQ(List()->GetItemText(IndexOf("k1023.bin"), 1), "100.0 KiB");
  EXPECT_NE(StatusField(3), freeBefore);
  EXPECT_LT(wxAtof(StatusField(3).AfterFirst(' ')), wxAtof(freeBefore.AfterFirst(' ')));
  EXPECT_EQ(List()->replaceMode, ReplaceMode::Ask);
}

// The space a replacement needs is its growth only; a batch that would not fit is refused with
// one box before anything is imported or asked.
TEST_F(ImportHostItemsTest, FreeSpaceAccountsOnlyTheGrowthOfReplacedFiles) {
  const struct {
    const char* name;
    size_t replacement;  // new size of the 10 KiB file
    uint64_t spare;      // bytes of the new file beyond what should just fit
    bool stops;
  } cases[] = {
      {"shrinking 10 KiB to 4 KiB adds nothing", 4 * 1024, 0, false},
      {"shrinking, one byte too many", 4 * 1024, 1, true},
      {"growing 10 KiB to 30 KiB adds 20 KiB", 30 * 1024, 0, false},
      {"growing, one byte too many", 30 * 1024, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Open(CopyOfListingContainer());
    PutFile("/ten.bin", std::string(10 * 1024, 't'));
    const uint64_t free = 64 * 1024;
    LeaveFree(free);
    const uint64_t growth = c.replacement > 10 * 1024 ? c.replacement - 10 * 1024 : 0;
    HostFile("ten.bin", std::string(c.replacement, 'n'));
    HostFile("new.bin", std::string(free - growth + c.spare, 'w'));
    std::vector<SeenQuestion> seen;
    std::vector<SeenMessage> boxes;
    if (c.stops) {
      VL_TEST_DIALOG(Import({"ten.bin", "new.bin"}), RecordInto(&boxes));
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].caption, "Error Importing File or Folder");
      EXPECT_TRUE(boxes[0].text.StartsWith(
          "There is not enough free space in the container for 2 files: they need "))
          << boxes[0].text;
      EXPECT_TRUE(boxes[0].text.EndsWith(
          "Nothing was imported.\n\nDelete files in the container to free space, or import "
          "fewer files."))
          << boxes[0].text;
      EXPECT_EQ(Read("/new.bin"), "<missing>");
      EXPECT_EQ(Read("/ten.bin"), std::string(10 * 1024, 't'));
    } else {
      VL_TEST_DIALOG(Import({"ten.bin", "new.bin"}), AnswerReplace(wxID_YES, &seen));
      EXPECT_EQ(Read("/new.bin").size(), free - growth);
      EXPECT_EQ(Read("/ten.bin"), std::string(c.replacement, 'n'));
    }
    ExpectClean();
  }
}

// One mebibyte free takes a file of one mebibyte; the same file with one more byte in the same
// drop is refused with the whole drop, and alone afterwards it is refused too.
TEST_F(ImportHostItemsTest, OneMebibyteFreeTakesAOneMebibyteFileButNoMore) {
  LeaveFree(1 << 20);
  HostFile("exact.bin", std::string(1 << 20, 'e'));
  HostFile("more.bin", "m");
  std::vector<SeenMessage> boxes;
  VL_TEST_DIALOG(Import({"exact.bin", "more.bin"}), RecordInto(&boxes));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(Read("/exact.bin"), "<missing>");
  Import({"exact.bin"});
  VL_TEST_DIALOG(Import({"more.bin"}), RecordInto(&boxes));
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_TRUE(boxes[1].text.StartsWith("There is not enough free space in the container for 1 "
                                       "file: it needs "))
      << boxes[1].text;
  EXPECT_EQ(Read("/exact.bin").size(), 1u << 20);
  EXPECT_EQ(Read("/more.bin"), "<missing>");
  EXPECT_EQ(FreeBytes(Mounted()), 0u);
  EXPECT_EQ(StatusField(3), "Free: 0.00 MiB");
  ExpectClean();
}

TEST_F(ImportHostItemsTest, HostFolderMergesIntoExistingContainerFolder) {
  HostFile("order/c.txt", "c");
  HostFile("order/Zeta/z.txt", "z");
  Import({"order"});
  EXPECT_EQ(Items(), (std::vector<wxString>{"colours", "docs", "order"}));
  EnterPath("/order");
  EXPECT_EQ(Items(),
            (std::vector<wxString>{"..", "alpha", "Zeta", "A.txt", "b.txt", "c.txt"}));
  EXPECT_EQ(Read("/order/c.txt"), "c");
  EXPECT_EQ(Read("/order/Zeta/z.txt"), "z");
  EXPECT_EQ(Read("/order/A.txt"), "A");
  ExpectClean();
}

// The folder and both its files fail: Skip answers the folder's failure, the next one is asked
// about again, and the last file's failure, which nobody saw yet, comes in the summary with all
// three.
TEST_F(ImportHostItemsTest, FolderNamedLikeAContainerFileFailsWithEachOfItsFiles) {
  EnterPath("/docs");
  HostFile("empty.log/one.txt", "1");
  HostFile("empty.log/two.txt", "2");
  std::vector<SeenMessage> boxes;
  std::vector<wxString> summary;
  VL_TEST_DIALOG(Import({"empty.log"}), RecordInto(&boxes), RecordInto(&boxes),
                 ExpectDialog<VLFailureSummary>([&summary](VLFailureSummary* dialog) {
                   summary.push_back(dialog->messageText->GetLabel());
                   for (long row = 0; row < dialog->failureList->GetItemCount(); ++row)
                     summary.push_back(dialog->failureList->GetItemText(row, 1));
                   return wxID_OK;
                 }));
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, wxString::FromUTF8("\u201cempty.log\u201d could not be imported."));
  EXPECT_TRUE(boxes[0].extended.StartsWith("Unable to create folder:")) << boxes[0].extended;
  // The host folder's order decides which of its files comes first.
  EXPECT_TRUE(boxes[1].text.EndsWith(wxString::FromUTF8("txt\u201d could not be imported."))) << boxes[1].text;
  EXPECT_TRUE(boxes[1].extended.StartsWith("Unable to create file:")) << boxes[1].extended;
  ASSERT_EQ(summary.size(), 4u);
  EXPECT_EQ(summary[0], "3 items could not be imported.");
  EXPECT_TRUE(summary[3].StartsWith("Unable to create file:")) << summary[3];
  EXPECT_EQ(Read("/docs/empty.log"), "");
  ExpectClean();
}

// A host name with an outer space would be stored trimmed, as another name: the file fails with
// the reason, nothing is made under the trimmed name, and the import goes on.
TEST_F(ImportHostItemsTest, NameWithAnOuterSpaceFailsAndNothingIsMadeUnderAnother) {
  HostFile("trail ", "t");
  HostFile("kept.txt", "k");
  std::vector<SeenMessage> boxes;
  VL_TEST_DIALOG(Import({"trail ", "kept.txt"}), RecordInto(&boxes));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, wxString::FromUTF8("\u201ctrail \u201d could not be imported."));
  EXPECT_TRUE(boxes[0].extended.StartsWith("Invalid file name: trail .\n")) << boxes[0].extended;
  EXPECT_EQ(Read("/kept.txt"), "k");
  bool found = true;
  Referee("/trail", &found);
  EXPECT_FALSE(found);
  ExpectClean();
}

TEST_F(ImportHostItemsTest, ProgressCountsHiddenFilesOfEveryDroppedFolder) {
  HostFile("tree/.hidden", "h");
  HostFile("tree/visible.txt", "v");
  HostFile("tree/.config/deep/.rc", "r");
  HostFile("single.txt", "s");
  Import({"tree", "single.txt"});
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0].maximum, 4);
  EXPECT_EQ(progress[0].messages.size(), 4u);
  EXPECT_EQ(Read("/tree/.config/deep/.rc"), "r");
  EXPECT_EQ(Read("/tree/.hidden"), "h");
  EXPECT_EQ(Read("/single.txt"), "s");
  ExpectClean();
}

TEST_F(ImportHostItemsTest, FileOfFourGibibytesGivesOneErrorBoxAndTheImportGoesOn) {
  {
    std::ofstream(host / "huge.bin");
    ASSERT_EQ(truncate((host / "huge.bin").c_str(), int64_t{1} << 32), 0);
  }
  HostFile("small.txt", "small");
  std::vector<SeenMessage> boxes;
  VL_TEST_DIALOG(Import({"huge.bin", "small.txt"}), RecordInto(&boxes));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Import");
  EXPECT_EQ(boxes[0].text, wxString::FromUTF8("\u201chuge.bin\u201d could not be imported."));
  EXPECT_TRUE(boxes[0].extended.StartsWith("Cannot import " + HostPath("huge.bin") +
                                            ": files on a FAT volume must be smaller than 4 GB."))
      << boxes[0].extended;
  EXPECT_EQ(Read("/small.txt"), "small");
  EXPECT_EQ(Read("/huge.bin"), "<missing>");
  ExpectClean();
}

}  // namespace
}  // namespace change_test
