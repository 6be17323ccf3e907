// SPDX-License-Identifier: GPL-3.0-or-later
#include "container/transfer_workflows.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "container/file_transfer.h"
#include "fat/dir_entry.h"
#include "fat/entry_write.h"
#include "fat/partition.h"
#include "tests/container/container_fixture.h"
#include "tests/support/container_fat.h"

namespace {

// What a front end saw of one workflow run.
struct Recorder {
  int total = -1;
  std::vector<std::string> progress;  // messages in order
  std::vector<std::string> errors;
  std::vector<std::string> questions;  // file names asked about
  std::vector<ReplaceAnswer> answers;  // given in turn; Yes once they run out
  std::string noSpace;

  TransferCallbacks Make() {
    TransferCallbacks c;
    c.start = [this](int n) { total = n; };
    c.progress = [this](int count, const wxString& message) {
      EXPECT_EQ(count, static_cast<int>(progress.size()) + 1);
      progress.push_back(message.utf8_string());
    };
    c.error = [this](const wxString& m) { errors.push_back(m.utf8_string()); };
    c.hostError = [this](const wxString& m) { errors.push_back(m.utf8_string()); };
    c.askReplace = [this](const ReplaceQuestion& q) {
      questions.push_back(q.folder + q.name);
      if (answers.empty()) return ReplaceAnswer::Yes;
      ReplaceAnswer a = answers.front();
      answers.erase(answers.begin());
      return a;
    };
    c.noSpace = [this](const wxString& m) { noSpace = m.utf8_string(); };
    return c;
  }
};

// Overwrites the first three UTF-16 characters of the long name that begins with "zq" + `tag`.
void PatchLongName(std::vector<uint8_t>& image, char tag, const char replacement[3]) {
  const uint8_t pattern[] = {'z', 0, 'q', 0, static_cast<uint8_t>(tag), 0};
  for (size_t i = 0; i + sizeof pattern <= image.size(); ++i) {
    if (std::equal(pattern, pattern + sizeof pattern, image.begin() + i)) {
      for (int k = 0; k < 3; ++k) {
        image[i + 2 * k] = static_cast<uint8_t>(replacement[k]);
        image[i + 2 * k + 1] = 0;
      }
      return;
    }
  }
  ADD_FAILURE() << "long name zq" << tag << " not found";
}

class WorkflowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = std::make_unique<FatImageFile>(12, 8192, 4, "FLOWS");
    ASSERT_TRUE(image_->ok()) << image_->error();
    ASSERT_TRUE(image_->MakeFolder("/docs"));
    ASSERT_TRUE(image_->MakeFolder("/docs/sub"));
    ASSERT_TRUE(image_->PutFile("/docs/one.txt", std::string(10240, 'o')));
    ASSERT_TRUE(image_->PutFile("/docs/two.txt", "two"));
    ASSERT_TRUE(image_->PutFile("/docs/sub/three.txt", "three"));
    ASSERT_TRUE(image_->PutFile("/a.txt", "a"));
    ASSERT_TRUE(image_->PutFile("/b.txt", "b"));
    host_ = ScratchPath("vl_flows_");
    ASSERT_EQ(::mkdir(host_.c_str(), 0700), 0);
  }
  void TearDown() override {
    EXPECT_TRUE(CloseContainer(container_));
    RunTool({"rm", "-rf", host_});
  }
  void Open() {
    file_ = std::make_unique<TestContainer>(*image_);
    ASSERT_TRUE(file_->ok()) << file_->error();
    ASSERT_TRUE(OpenContainer(container_, file_->path(), kTestPassword));
  }
  void WriteHost(const std::string& relative, const std::string& bytes) {
    std::string path = host_ + "/" + relative;
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  void MakeHostFolder(const std::string& relative) {
    ASSERT_EQ(::mkdir((host_ + "/" + relative).c_str(), 0700), 0);
  }
  std::string ContainerBytes(const std::string& path) {
    std::string out = host_ + "/.peek";
    if (!ExportFile(container_, path, out)) return "<" + container_.errorText.utf8_string() + ">";
    std::string bytes = ReadHostFile(out);
    ::unlink(out.c_str());
    return bytes;
  }

  std::unique_ptr<FatImageFile> image_;
  std::unique_ptr<TestContainer> file_;
  Container container_;
  std::string host_;
};

TEST_F(WorkflowTest, ExportCountsFirstAndWalksSubfoldersBeforeFiles) {
  Open();
  EXPECT_EQ(CountContainerFiles(container_, "/docs/"), 3);
  EXPECT_EQ(CountContainerFiles(container_, "/"), 5);
  Recorder r;
  const std::string target = host_ + "/out";
  ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
  TransferOutcome outcome = ExportItems(
      container_, {{"/docs", true}, {"/a.txt", false}, {"/b.txt", false}, {"/docs/..", true}},
      target, r.Make());
  EXPECT_EQ(outcome.failures, 0) << (r.errors.empty() ? "" : r.errors[0]);
  EXPECT_EQ(r.total, 5);
  EXPECT_EQ(r.progress, (std::vector<std::string>{
                            "Exporting /docs/sub/three.txt", "Exporting /docs/one.txt",
                            "Exporting /docs/two.txt", "Exporting /a.txt", "Exporting /b.txt"}));
  EXPECT_EQ(ReadHostFile(target + "/docs/sub/three.txt"), "three");
  EXPECT_EQ(ReadHostFile(target + "/docs/one.txt"), std::string(10240, 'o'));
  EXPECT_EQ(ReadHostFile(target + "/b.txt"), "b");
}

TEST_F(WorkflowTest, ExportRefusesCraftedNamesAndWritesNothingOutside) {
  ASSERT_TRUE(image_->PutFile("/docs/sub/zq1-long-name.txt", "up"));
  ASSERT_TRUE(image_->PutFile("/docs/sub/zq2-long-name.txt", "slash"));
  std::vector<uint8_t> bytes = LoadImage(image_->path());
  PatchLongName(bytes, '1', "..\0");
  PatchLongName(bytes, '2', "a/b");
  ASSERT_TRUE(StoreImage(image_->path(), bytes));
  Open();
  Recorder r;
  const std::string target = host_ + "/out";
  ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
  TransferOutcome outcome = ExportItems(container_, {{"/docs", true}}, target, r.Make());
  EXPECT_EQ(outcome.failures, 2);
  EXPECT_EQ(r.errors, (std::vector<std::string>{
                          "Unsafe file name in the container: /docs/sub/...",
                          "Unsafe file name in the container: /docs/sub/a/b-long-name.txt."}));
  EXPECT_EQ(ReadHostFile(target + "/docs/sub/three.txt"), "three");
  EXPECT_FALSE(HostPathExists(target + "/docs/sub/a"));
  struct stat st;
  EXPECT_TRUE(::stat((target + "/docs").c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      << "the folder \"..\" of /docs/sub must not have been overwritten by a file";
}

TEST_F(WorkflowTest, ReplaceAnswersAreRememberedForTheWholeImport) {
  Open();
  WriteHost("one.txt", "ONE");
  WriteHost("two.txt", "TWO");
  WriteHost("new.txt", "NEW");
  MakeHostFolder("sub");
  WriteHost("sub/three.txt", "THREE");
  WriteHost("sub/four.txt", "FOUR");
  const std::vector<std::string> items = {host_ + "/one.txt", host_ + "/two.txt",
                                          host_ + "/new.txt", host_ + "/sub"};
  struct Case {
    const char* name;
    ReplaceMode preset;
    std::vector<ReplaceAnswer> answers;
    int questions;
    std::string one, two, three, four, added;
    bool stopped;
  };
  const Case cases[] = {
      {"yes to all at the first question",
       ReplaceMode::Ask,
       {ReplaceAnswer::YesToAll},
       1,
       "ONE",
       "TWO",
       "THREE",
       "FOUR",
       "NEW",
       false},
      {"no to all at the first question",
       ReplaceMode::Ask,
       {ReplaceAnswer::NoToAll},
       1,
       std::string(10240, 'o'),
       "two",
       "three",
       "FOUR",
       "NEW",
       false},
      {"no, then yes",
       ReplaceMode::Ask,
       {ReplaceAnswer::No, ReplaceAnswer::Yes},
       3,
       std::string(10240, 'o'),
       "TWO",
       "THREE",
       "FOUR",
       "NEW",
       false},
      {"cancel at the second question",
       ReplaceMode::Ask,
       {ReplaceAnswer::Yes, ReplaceAnswer::Cancel},
       2,
       "ONE",
       "two",
       "three",
       "<Unable to open file: File/Directory not found, /docs/sub/four.txt.>",
       "<Unable to open file: File/Directory not found, /docs/new.txt.>",
       true},
      {"preset yes to all asks nothing",
       ReplaceMode::YesToAll,
       {},
       0,
       "ONE",
       "TWO",
       "THREE",
       "FOUR",
       "NEW",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(CloseContainer(container_));
    Open();
    Recorder r;
    r.answers = c.answers;
    TransferOutcome outcome = ImportHostItems(container_, items, "/docs/", c.preset, r.Make());
    EXPECT_EQ(r.total, 5);
    EXPECT_EQ(static_cast<int>(r.questions.size()), c.questions);
    EXPECT_EQ(outcome.stopped, c.stopped);
    EXPECT_TRUE(r.errors.empty()) << r.errors[0];
    EXPECT_EQ(ContainerBytes("/docs/one.txt"), c.one);
    EXPECT_EQ(ContainerBytes("/docs/two.txt"), c.two);
    EXPECT_EQ(ContainerBytes("/docs/sub/three.txt"), c.three);
    EXPECT_EQ(ContainerBytes("/docs/sub/four.txt"), c.four);
    EXPECT_EQ(ContainerBytes("/docs/new.txt"), c.added);
  }
  DecryptedImage plain(container_);
  std::string report;
  EXPECT_TRUE(plain.Clean(&report)) << report;
}

// A batch that does not fit is refused before its first file; one that fits exactly goes in.
TEST_F(WorkflowTest, ImportRefusesABatchThatWouldNotFit) {
  Open();
  const uint64_t room = FreeBytes(container_);
  WriteHost("fits.bin", std::string(room, 'f'));
  WriteHost("more.bin", "m");
  Recorder r;
  TransferOutcome outcome = ImportHostItems(container_, {host_ + "/fits.bin", host_ + "/more.bin"},
                                            "/", ReplaceMode::Ask, r.Make());
  EXPECT_TRUE(outcome.stopped);
  EXPECT_EQ(r.total, -1) << "no progress is started for a refused batch";
  EXPECT_EQ(r.noSpace.find("There is not enough free space in the container for 2 files: they "
                           "need "),
            0u)
      << r.noSpace;
  EXPECT_NE(r.noSpace.find("Nothing was imported."), std::string::npos) << r.noSpace;
  EXPECT_EQ(ContainerBytes("/fits.bin"),
            "<Unable to open file: File/Directory not found, /fits.bin.>");
  Recorder alone;
  outcome = ImportHostItems(container_, {host_ + "/fits.bin"}, "/", ReplaceMode::Ask, alone.Make());
  EXPECT_FALSE(outcome.stopped) << alone.noSpace;
  EXPECT_EQ(ContainerBytes("/fits.bin").size(), room) << "equal to the free space still fits";
}

// While the import runs, a replaced file needs its new clusters beside the old ones until it is
// complete: the batch fits by its growth, but this file does not fit beside its old contents, so
// the import stops there with a message that names it, and the old contents stay.
TEST_F(WorkflowTest, ImportStopsAtAReplacementThatDoesNotFitBesideItsOldContents) {
  Open();
  const uint64_t cluster = FatPartitionOf(container_)->bytesPerCluster;
  WriteHost("old.bin", std::string(4 * cluster, 'o'));
  ASSERT_TRUE(ImportFile(container_, host_ + "/old.bin", "/old.bin"));
  ASSERT_TRUE(RemountFat(container_));  // the free count is the one taken at mount
  WriteHost("filler.bin", std::string(FreeBytes(container_) - 2 * cluster, 'f'));
  ASSERT_TRUE(ImportFile(container_, host_ + "/filler.bin", "/filler.bin"));
  ASSERT_TRUE(RemountFat(container_));
  ASSERT_EQ(FreeBytes(container_), 2 * cluster);
  WriteHost("old.bin", std::string(5 * cluster, 'n'));  // grows by one cluster, needs five
  Recorder r;
  TransferOutcome outcome =
      ImportHostItems(container_, {host_ + "/old.bin"}, "/", ReplaceMode::YesToAll, r.Make());
  EXPECT_TRUE(outcome.stopped);
  EXPECT_EQ(r.noSpace, "Cannot import " + host_ +
                           "/old.bin: There is not enough free disk space.\n\nDelete one or more "
                           "files to free disk space, and then try again.");
  EXPECT_EQ(ContainerBytes("/old.bin"), std::string(4 * cluster, 'o'));
}

TEST_F(WorkflowTest, ImportMergesIntoAnExistingFolderAndCountsHostFiles) {
  Open();
  MakeHostFolder("docs");
  MakeHostFolder("docs/sub");
  WriteHost("docs/sub/.hidden", "h");
  WriteHost("docs/extra.txt", "e");
  EXPECT_EQ(CountHostFiles(host_ + "/docs"), 2);
  Recorder r;
  TransferOutcome outcome =
      ImportHostItems(container_, {host_ + "/docs"}, "/", ReplaceMode::Ask, r.Make());
  EXPECT_EQ(outcome.failures, 0) << r.errors[0];
  EXPECT_EQ(ContainerBytes("/docs/extra.txt"), "e");
  EXPECT_EQ(ContainerBytes("/docs/sub/.hidden"), "h");
  EXPECT_EQ(ContainerBytes("/docs/sub/three.txt"), "three");
}

TEST_F(WorkflowTest, ImportDoesNotFollowAFolderIntoItself) {
  Open();
  MakeHostFolder("loop");
  WriteHost("loop/file.txt", "f");
  ASSERT_EQ(::symlink("..", (host_ + "/loop/back").c_str()), 0);
  ASSERT_EQ(::symlink(".", (host_ + "/loop/self").c_str()), 0);
  EXPECT_EQ(CountHostFiles(host_ + "/loop"), 1) << "both links lead back into loop";
  Recorder r;
  TransferOutcome outcome =
      ImportHostItems(container_, {host_ + "/loop"}, "/", ReplaceMode::Ask, r.Make());
  EXPECT_FALSE(outcome.stopped);
  EXPECT_EQ(ContainerBytes("/loop/file.txt"), "f");
  EXPECT_EQ(std::count_if(r.errors.begin(), r.errors.end(),
                          [](const std::string& e) {
                            return e.find("contains itself") != std::string::npos;
                          }),
            2);
}

TEST_F(WorkflowTest, DeleteRemovesATreeDepthFirst) {
  Open();
  Recorder r;
  TransferOutcome outcome =
      DeleteItems(container_, {{"/docs", true}, {"/a.txt", false}, {"/docs/.", true}}, r.Make());
  EXPECT_EQ(outcome.failures, 0) << r.errors[0];
  EXPECT_EQ(r.total, 4);
  EXPECT_EQ(r.progress,
            (std::vector<std::string>{"Deleting /docs/sub/three.txt", "Deleting /docs/one.txt",
                                      "Deleting /docs/two.txt", "Deleting /a.txt"}));
  DecryptedImage plain(container_);
  EXPECT_FALSE(plain.Exists("/docs"));
  EXPECT_FALSE(plain.Exists("/a.txt"));
  EXPECT_TRUE(plain.Exists("/b.txt"));
  std::string report;
  EXPECT_TRUE(plain.Clean(&report)) << report;
}

}  // namespace

// The free-space check counts whole clusters, and the entries a folder must grow for: files of a
// few bytes each take a cluster apiece. A file the check lets through must fit; none of the
// files is left behind as an empty entry.
TEST_F(WorkflowTest, ImportCountsWholeClustersPerFile) {
  Open();
  const uint64_t cluster = FatPartitionOf(container_)->bytesPerCluster;
  const uint64_t keepFree = 3;  // clusters left for the small files
  WriteHost("filler.bin", std::string(FreeBytes(container_) - keepFree * cluster, 'f'));
  ASSERT_TRUE(ImportFile(container_, host_ + "/filler.bin", "/filler.bin"))
      << container_.errorText.utf8_string();
  ASSERT_TRUE(RemountFat(container_));
  ASSERT_EQ(FreeBytes(container_), keepFree * cluster);
  std::vector<std::string> hosts;
  for (int i = 0; i < 4; ++i) {
    std::string name = "small" + std::to_string(i) + ".txt";
    WriteHost(name, "x");  // four bytes in all, far below the free bytes
    hosts.push_back(host_ + "/" + name);
  }
  Recorder r;
  TransferOutcome outcome = ImportHostItems(container_, hosts, "/", ReplaceMode::Ask, r.Make());
  EXPECT_TRUE(outcome.stopped);
  EXPECT_EQ(outcome.failures, 0) << r.errors[0];
  EXPECT_EQ(r.noSpace.find("There is not enough free space in the container for 4 files:"), 0u)
      << r.noSpace;
  for (int i = 0; i < 4; ++i) {
    const std::string name = "/small" + std::to_string(i) + ".txt";
    EXPECT_EQ(ContainerBytes(name), "<Unable to open file: File/Directory not found, " + name +
                                        ".>");
  }
  // Three of them take the three clusters.
  hosts.pop_back();
  Recorder three;
  outcome = ImportHostItems(container_, hosts, "/", ReplaceMode::Ask, three.Make());
  EXPECT_FALSE(outcome.stopped) << three.noSpace;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ContainerBytes("/small" + std::to_string(i) + ".txt"), "x");
  DecryptedImage plain(container_);
  std::string report;
  EXPECT_TRUE(plain.Clean(&report)) << report;
}

// A failed import leaves no trace of a new file and the old contents of a replaced one, with no
// clusters lost: a host file that cannot be read, and a replacement the volume has no room for
// beside the old contents.
TEST_F(WorkflowTest, FailedImportsLeaveNewFilesAbsentAndOldFilesWhole) {
  Open();
  const uint64_t freeBefore = FreeBytes(container_);
  // Opens like a regular file, but every read fails.
  const std::string unreadable = "/proc/self/mem";
  struct Case {
    const char* name;
    std::string host;
    const char* target;
    std::string expected;  // what the target holds afterwards
  } cases[] = {
      {"unreadable source, new file", unreadable, "/new.txt",
       "<Unable to open file: File/Directory not found, /new.txt.>"},
      {"unreadable source, replace", unreadable, "/docs/one.txt", std::string(10240, 'o')},
      {"no room for both copies", "", "/docs/one.txt", std::string(10240, 'o')},
  };
  // Fits where the old contents are, but not beside them.
  WriteHost("too big for two.bin", std::string(freeBefore + 4096, 't'));
  cases[2].host = host_ + "/too big for two.bin";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(ImportFile(container_, c.host, c.target));
    EXPECT_FALSE(container_.errorText.empty());
    EXPECT_TRUE(ContainerBytes(c.target) == c.expected);
    ASSERT_TRUE(RemountFat(container_));
    EXPECT_EQ(FreeBytes(container_), freeBefore) << "clusters were lost";
  }
  DecryptedImage plain(container_);
  std::string report;
  EXPECT_TRUE(plain.Clean(&report)) << report;
}

// The check also counts the clusters a folder grows by to hold the new entries: a new folder's
// first cluster holds the entry sets of 15 of these names, so 30 one-byte files need the folder's
// two clusters besides their own 30. With room for 31 the batch is refused before anything is
// made; with room for 32 every file goes in whole.
TEST_F(WorkflowTest, ImportCountsTheClustersFoldersGrowBy) {
  Open();
  const uint64_t cluster = FatPartitionOf(container_)->bytesPerCluster;
  ASSERT_EQ(cluster, 2048u) << "the counts below assume 64 slots per cluster";
  MakeHostFolder("many");
  for (int i = 0; i < 30; ++i) {
    WriteHost("many/a long file name number " + std::to_string(10 + i) + ".txt", "x");
  }
  WriteHost("filler.bin", std::string(FreeBytes(container_) - 31 * cluster, 'f'));
  ASSERT_TRUE(ImportFile(container_, host_ + "/filler.bin", "/filler.bin"))
      << container_.errorText.utf8_string();
  ASSERT_TRUE(RemountFat(container_));
  ASSERT_EQ(FreeBytes(container_), 31 * cluster);
  Recorder r;
  TransferOutcome outcome =
      ImportHostItems(container_, {host_ + "/many"}, "/", ReplaceMode::Ask, r.Make());
  EXPECT_TRUE(outcome.stopped);
  EXPECT_EQ(outcome.failures, 0) << r.errors[0];
  EXPECT_EQ(r.noSpace.find("There is not enough free space in the container for 30 files:"), 0u)
      << r.noSpace;
  FolderSet folders;
  FileMap files;
  EXPECT_EQ(ListFolder(container_, "/many/", folders, files, true), FolderRead::kMissing);
  // One cluster more: a filler one cluster smaller takes the first one's place.
  const uint64_t fillerSize = std::filesystem::file_size(host_ + "/filler.bin");
  ASSERT_TRUE(DeleteEntry(container_, "/filler.bin"));
  WriteHost("filler.bin", std::string(fillerSize - cluster, 'f'));
  ASSERT_TRUE(ImportFile(container_, host_ + "/filler.bin", "/filler.bin"));
  ASSERT_TRUE(RemountFat(container_));
  ASSERT_EQ(FreeBytes(container_), 32 * cluster);
  Recorder fits;
  outcome = ImportHostItems(container_, {host_ + "/many"}, "/", ReplaceMode::Ask, fits.Make());
  EXPECT_FALSE(outcome.stopped) << fits.noSpace;
  ASSERT_EQ(ListFolder(container_, "/many/", folders, files, true), FolderRead::kListed);
  EXPECT_EQ(files.size(), 30u);
  for (const auto& [name, size] : files) EXPECT_EQ(size, 1u) << name;
  DecryptedImage plain(container_);
  std::string report;
  EXPECT_TRUE(plain.Clean(&report)) << report;
}

// Two entries on one chain (a damaged volume, or a move cut short): deleting either would free
// clusters the other still uses, so the delete is refused with a message that says why.
TEST_F(WorkflowTest, DeleteRefusesAFileWhoseClustersAnotherEntryUses) {
  Open();
  FatPartition* p = FatPartitionOf(container_);
  FatDirEntry folder{};
  FatDirEntry one{};
  ASSERT_TRUE(LookupPath(p, &folder, "/docs"));
  ASSERT_TRUE(LookupPath(p, &one, "/docs/one.txt"));
  FatDirEntry twin{};
  std::memcpy(twin.raw, one.raw, 32);
  std::strcpy(twin.name, "twin.txt");
  ASSERT_EQ(AddEntry(p, &twin, EntryFirstCluster(&folder)), 0);
  ASSERT_TRUE(CommitChanges(p));
  EXPECT_FALSE(DeleteEntry(container_, "/docs/twin.txt"));
  const std::string message = container_.errorText.utf8_string();
  EXPECT_EQ(message.rfind("Unable to delete file: ", 0), 0u) << message;
  EXPECT_NE(message.find("also used by another entry of the same folder"), std::string::npos)
      << message;
  EXPECT_TRUE(ContainerBytes("/docs/one.txt") == std::string(10240, 'o'));
  EXPECT_TRUE(ContainerBytes("/docs/twin.txt") == std::string(10240, 'o'));
}
