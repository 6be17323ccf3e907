// SPDX-License-Identifier: GPL-3.0-or-later
// What a long import, export or delete tells the user: the progress (count, bytes, the file under
// way), the Skip / Skip all / Stop question at the first failure, one summary at the end, Cancel
// after any file, and the cluster check that refuses a batch before anything is imported.
#include <wx/progdlg.h>

#include "platform/stop_request.h"
#include "tests/ui/change_fixture.h"
#include "ui/failure_summary_dialog.h"
#include "fat/partition.h"
#include "tests/support/container_fat.h"

namespace change_test {
namespace {

// One Skip / Skip all / Stop question as the list showed it.
struct SeenQuestion {
  wxString text, extended, caption;
  bool progressShown = true;  // whether the progress dialog was on screen with the question
};

class BatchTest : public ChangeTest {
 protected:
  // Host files `names` with `bytes` each (or their own name when empty), as paths to drop.
  std::vector<wxString> HostFiles(const std::vector<std::string>& names,
                                  const std::string& bytes = "") {
    std::vector<wxString> paths;
    for (const std::string& name : names) {
      WriteBytes(host / name, bytes.empty() ? name : bytes);
      paths.push_back(wxString::FromUTF8((host / name).string()));
    }
    return paths;
  }
  // Answers the failure question with `answer` (wxID_YES Skip, wxID_NO Skip all, wxID_CANCEL
  // Stop).
  ExpectDialog<wxMessageDialog> Answer(int answer, std::vector<SeenQuestion>* seen) {
    return ExpectDialog<wxMessageDialog>([this, answer, seen](wxMessageDialog* dialog) {
      seen->push_back({dialog->GetMessage(), dialog->GetExtendedMessage(), dialog->GetCaption(),
                       List()->progressDialog && List()->progressDialog->IsShown()});
      // The toolkit may write the mnemonic its own way ("_Skip").
      auto plain = [](wxString label) {
        label.Replace("_", "");
        label.Replace("&", "");
        return label;
      };
      EXPECT_EQ(plain(dialog->GetYesLabel()), "Skip");
      EXPECT_EQ(plain(dialog->GetNoLabel()), "Skip All");
      EXPECT_EQ(plain(dialog->GetCancelLabel()), "Stop");
      return answer;
    });
  }
  struct SeenSummary {
    wxString title, text;
    std::vector<wxString> names;
  };
  ExpectDialog<VLFailureSummary> Summary(SeenSummary* seen) {
    return ExpectDialog<VLFailureSummary>([seen](VLFailureSummary* dialog) {
      seen->title = dialog->GetTitle();
      seen->text = dialog->messageText->GetLabel();
      for (long row = 0; row < dialog->failureList->GetItemCount(); ++row)
        seen->names.push_back(dialog->failureList->GetItemText(row));
      return wxID_OK;
    });
  }
  // Files of container folder `folder` (ending with "/"), as the volume lists them.
  std::vector<std::string> FilesIn(const std::string& folder) {
    FolderSet folders;
    FileMap files;
    EXPECT_EQ(ListFolder(Mounted(), folder, folders, files, false), FolderRead::kListed);
    std::vector<std::string> names;
    for (const auto& [name, size] : files) names.push_back(name);
    return names;
  }
};

// The root folder of a FAT16 volume has a fixed number of entries: a drop of 600 files fills it
// and every later file fails. The user is asked once, answers Skip all, and sees one summary that
// lists exactly the files that are not in the container.
TEST_F(BatchTest, ManyFailuresGiveOneQuestionThenOneSummary) {
  std::vector<std::string> names;
  for (int i = 0; i < 600; ++i) names.push_back(wxString::Format("f%03d.txt", i).utf8_string());
  const std::vector<wxString> paths = HostFiles(names, "x");
  std::vector<SeenQuestion> questions;
  SeenSummary summary;
  VL_TEST_DIALOG(List()->ImportHostItems(paths), Answer(wxID_NO, &questions), Summary(&summary));
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_FALSE(questions[0].progressShown) << "the progress dialog covers the question";
  EXPECT_EQ(questions[0].caption, "Import");
  const std::vector<std::string> imported = FilesIn("/");
  ASSERT_GT(imported.size(), 100u);
  ASSERT_LT(imported.size(), names.size());
  const size_t failed = names.size() - imported.size();
  const std::string first = names[imported.size()];
  EXPECT_EQ(questions[0].text, wxString::FromUTF8("\u201c" + first + "\u201d could not be imported."));
  // The root folder's entries ran out, not the space: the reason says so.
  EXPECT_TRUE(questions[0].extended.StartsWith(
      wxString::FromUTF8("Cannot add " + first + ": the root folder is full.")))
      << questions[0].extended;
  EXPECT_TRUE(questions[0].extended.EndsWith("What is done so far is kept."))
      << questions[0].extended;
  EXPECT_EQ(summary.title, "Import");
  EXPECT_EQ(summary.text, wxString::Format("%zu of 600 files could not be imported.", failed));
  ASSERT_EQ(summary.names.size(), failed);
  EXPECT_EQ(summary.names.front(), wxString::FromUTF8((host / first).string()));
  EXPECT_EQ(summary.names.back(), wxString::FromUTF8((host / names.back()).string()));
  ExpectClean();
}

// Names the volume cannot hold fail at once. Skip goes on and asks again at the next failure;
// Stop keeps what was imported, starts nothing more and shows no summary of the failure just seen.
TEST_F(BatchTest, SkipAsksAgainAndStopKeepsWhatWasImported) {
  const std::vector<wxString> paths =
      HostFiles({"one.txt", "bad*1.txt", "two.txt", "bad*2.txt", "three.txt", "four.txt"});
  std::vector<SeenQuestion> questions;
  VL_TEST_DIALOG(List()->ImportHostItems(paths), Answer(wxID_YES, &questions),
                 Answer(wxID_CANCEL, &questions));
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_EQ(questions[0].text, wxString::FromUTF8("\u201cbad*1.txt\u201d could not be imported."));
  EXPECT_EQ(questions[1].text, wxString::FromUTF8("\u201cbad*2.txt\u201d could not be imported."));
  EXPECT_EQ(FilesIn("/"), (std::vector<std::string>{"one.txt", "two.txt"}));
  EXPECT_FALSE(StopRequested()) << "the stop outlived its operation";
  ExpectClean();
  // The next import runs to its end again.
  List()->ImportHostItems({paths[4]});
  EXPECT_EQ(Referee("/three.txt"), "three.txt");
}

// A failure at the last file asks nothing (there is nothing left to skip) and is shown once, in
// the Error box, plainly first and with the system's reason below.
TEST_F(BatchTest, FailureAtTheLastFileGivesOneErrorBox) {
  const std::vector<wxString> paths = HostFiles({"one.txt", "bad?.txt"});
  std::vector<SeenMessage> boxes;
  VL_TEST_DIALOG(List()->ImportHostItems(paths), RecordInto(&boxes));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Error");
  EXPECT_EQ(boxes[0].text, wxString::FromUTF8("\u201cbad?.txt\u201d could not be imported."));
  EXPECT_EQ(boxes[0].extended, "Invalid file name: bad?.txt.");
  EXPECT_EQ(FilesIn("/"), (std::vector<std::string>{"one.txt"}));
}

// Cancel pressed in the progress dialog after file N: exactly N files are in the container and
// the volume is clean.
TEST_F(BatchTest, CancelAfterFileNKeepsNFiles) {
  const std::vector<std::string> names = {"n1.txt", "n2.txt", "n3.txt", "n4.txt", "n5.txt"};
  for (int n : {1, 3, 4}) {
    SCOPED_TRACE(n);
    Open(CopyOfListingContainer());
    EnterPath("/order");
    const std::vector<wxString> paths = HostFiles(names);
    List()->progressWatcher = [n](const wxProgressDialog& shown, int value, const wxString&) {
      if (value != n) return;
      auto& dialog = const_cast<wxProgressDialog&>(shown);
      wxWindow* button = dialog.FindWindow(wxID_CANCEL);
      ASSERT_NE(button, nullptr);
      wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
      click.SetEventObject(button);
      button->GetEventHandler()->ProcessEvent(click);
    };
    List()->ImportHostItems(paths);
    const std::vector<std::string> expected(names.begin(), names.begin() + n);
    std::vector<std::string> files = FilesIn("/order/");
    std::erase_if(files, [](const std::string& name) { return name == "A.txt" || name == "b.txt"; });
    EXPECT_EQ(files, expected);
    ExpectClean();
  }
}

// The dialog names the file under way and shows the count and the bytes.
TEST_F(BatchTest, ProgressShowsCountBytesAndName) {
  WriteBytes(host / "a.bin", std::string(100, 'a'));
  WriteBytes(host / "b.bin", std::string(200, 'b'));
  WriteBytes(host / "c.bin", std::string(300, 'c'));
  std::vector<wxString> shown;
  List()->progressWatcher = [&shown](const wxProgressDialog& dialog, int value, const wxString&) {
    if (value > 0) shown.push_back(dialog.GetMessage());
  };
  List()->ImportHostItems({wxString::FromUTF8((host / "a.bin").string()),
                           wxString::FromUTF8((host / "b.bin").string()),
                           wxString::FromUTF8((host / "c.bin").string())});
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0], wxString::FromUTF8("Importing \u201ca.bin\u201d\n1 of 3 files, 0 B of 600 B"));
  EXPECT_EQ(shown[2],
            wxString::FromUTF8("Importing \u201cc.bin\u201d\n3 of 3 files, 300 B of 600 B"));
}

// The free-space check counts clusters: one-byte files fit many times by bytes but take a
// cluster each. A batch that needs one cluster more than is free is refused before anything is
// imported; one that needs exactly the free clusters goes in.
TEST_F(BatchTest, BatchIsCheckedByClustersBeforeTheFirstFile) {
  const uint64_t cluster = FatPartitionOf(Mounted())->bytesPerCluster;
  const struct {
    const char* name;
    std::vector<uint64_t> sizes;
    bool fits;
  } cases[] = {
      {"four one-byte files take the four free clusters", {1, 1, 1, 1}, true},
      {"five one-byte files fit by bytes, not by clusters", {1, 1, 1, 1, 1}, false},
      {"a cluster and a byte takes two clusters", {cluster + 1, cluster + 1}, true},
      {"two clusters and a byte, twice, and one byte", {cluster + 1, cluster + 1, 1}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Open(CopyOfListingContainer());
    progress.clear();
    // Fill the volume so that four clusters stay free; the root's entries need no cluster.
    List()->RefreshUsage();
    PutFile("/filler.bin", std::string(FreeBytes(Mounted()) - 4 * cluster, 'f'));
    List()->RefreshUsage();
    std::vector<wxString> paths;
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      const std::string name = "s" + std::to_string(i) + ".bin";
      WriteBytes(host / name, std::string(c.sizes[i], 's'));
      paths.push_back(wxString::FromUTF8((host / name).string()));
    }
    std::vector<SeenMessage> boxes;
    if (c.fits) {
      EXPECT_TRUE(List()->ImportHostItems(paths));
      EXPECT_EQ(FreeBytes(Mounted()), 0u);
    } else {
      VL_TEST_DIALOG(EXPECT_FALSE(List()->ImportHostItems(paths)), RecordInto(&boxes));
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].caption, "Error Importing File or Folder");
      EXPECT_TRUE(boxes[0].text.StartsWith("There is not enough free space in the container for "))
          << boxes[0].text;
      EXPECT_TRUE(boxes[0].text.Contains("Nothing was imported.")) << boxes[0].text;
      EXPECT_TRUE(progress.empty()) << "no progress for a refused batch";
      EXPECT_EQ(FreeBytes(Mounted()), 4 * cluster);
      EXPECT_EQ(FilesIn("/"), (std::vector<std::string>{"filler.bin"}));
    }
    ExpectClean();
  }
}

}  // namespace
}  // namespace change_test
