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
  EXPECT_EQ(seen[0].existing, "1.0 kB");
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
  EXPECT_EQ(List()->GetItemText(IndexOf("k1023.bin"), 1), "100.0 kB");
  EXPECT_NE(StatusField(3), freeBefore);
  EXPECT_LT(wxAtof(StatusField(3).AfterFirst(' ')), wxAtof(freeBefore.AfterFirst(' ')));
  EXPECT_EQ(List()->replaceMode, ReplaceMode::Ask);
}

// The space a replacement needs is its growth only; a file that would not fit stops the import
// with one box naming it, and what was imported before stays.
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
      VL_TEST_DIALOG(Import({"ten.bin", "new.bin"}), AnswerReplace(wxID_YES, &seen),
                     RecordInto(&boxes));
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].caption, "Error Importing File or Folder");
      EXPECT_EQ(boxes[0].text, "Cannot import " + HostPath("new.bin") +
                                   ": There is not enough free disk space.\n\nDelete one or more "
                                   "files to free disk space, and then try again.");
      EXPECT_EQ(Read("/new.bin"), "<missing>");
    } else {
      VL_TEST_DIALOG(Import({"ten.bin", "new.bin"}), AnswerReplace(wxID_YES, &seen));
      EXPECT_EQ(Read("/new.bin").size(), free - growth);
    }
    EXPECT_EQ(Read("/ten.bin"), std::string(c.replacement, 'n'));
    ExpectClean();
  }
}

TEST_F(ImportHostItemsTest, OneMebibyteFreeTakesAOneMebibyteFileThenStops) {
  LeaveFree(1 << 20);
  HostFile("exact.bin", std::string(1 << 20, 'e'));
  HostFile("more.bin", "m");
  std::vector<SeenMessage> boxes;
  VL_TEST_DIALOG(Import({"exact.bin", "more.bin"}), RecordInto(&boxes));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].text.StartsWith("Cannot import " + HostPath("more.bin") + ":"))
      << boxes[0].text;
  EXPECT_EQ(Read("/exact.bin").size(), 1u << 20);
  EXPECT_EQ(Read("/more.bin"), "<missing>");
  EXPECT_EQ(FreeBytes(Mounted()), 0u);
  EXPECT_EQ(StatusField(3), "Free: 0.00 MB");
  ExpectClean();
}

TEST_F(ImportHostItemsTest, HostFolderMergesIntoExistingContainerFolder) {
  HostFile("order/c.txt", "c");
  HostFile("order/Zeta/z.txt", "z");
  Import({"order"});
  EXPECT_EQ(Items(), (std::vector<wxString>{"colours", "docs", "order"}));
  EnterPath("/order");
  EXPECT_EQ(Items(),
            (std::vector<wxString>{".", "..", "Zeta", "alpha", "A.txt", "b.txt", "c.txt"}));
  EXPECT_EQ(Read("/order/c.txt"), "c");
  EXPECT_EQ(Read("/order/Zeta/z.txt"), "z");
  EXPECT_EQ(Read("/order/A.txt"), "A");
  ExpectClean();
}

TEST_F(ImportHostItemsTest, FolderNamedLikeAContainerFileGivesOneBoxPerFolderAndFile) {
  EnterPath("/docs");
  HostFile("empty.log/one.txt", "1");
  HostFile("empty.log/two.txt", "2");
  std::vector<SeenMessage> boxes;
  VL_TEST_DIALOG(Import({"empty.log"}), RecordInto(&boxes), RecordInto(&boxes), RecordInto(&boxes));
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_TRUE(boxes[0].text.StartsWith("Unable to create folder:")) << boxes[0].text;
  for (int i : {1, 2}) {
    EXPECT_EQ(boxes[i].caption, "Error");
    EXPECT_TRUE(boxes[i].text.StartsWith("Unable to create file:")) << boxes[i].text;
  }
  EXPECT_EQ(Read("/docs/empty.log"), "");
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
  EXPECT_EQ(boxes[0].caption, "Error");
  EXPECT_EQ(boxes[0].text, "Cannot import " + HostPath("huge.bin") +
                               ": files on a FAT volume must be smaller than 4 GB.");
  EXPECT_EQ(Read("/small.txt"), "small");
  EXPECT_EQ(Read("/huge.bin"), "<missing>");
  ExpectClean();
}

}  // namespace
}  // namespace change_test
