// SPDX-License-Identifier: GPL-3.0-or-later
// What exports may do on the host and what damaged volumes may make the tree workflows do: no
// write through a link, no replaced file without an answer, no partial file under a real name,
// never the container itself as a target; folder entries that lead back into the walk are
// reported and never followed; a listing that loses entries to a failed read says so.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "container/file_transfer.h"
#include "container/folder_listing.h"
#include "container/text_conversion.h"
#include "container/transfer_workflows.h"
#include "fat/le_bytes.h"
#include "fat/mount.h"
#include "tests/container/container_fixture.h"
#include "tests/support/fault_device.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/container_fat.h"

namespace {

struct Seen {
  std::vector<std::string> errors;
  std::vector<std::string> notices;
  std::vector<std::string> questions;
  std::vector<ReplaceAnswer> answers;  // in turn; No once they run out

  TransferCallbacks Make() {
    TransferCallbacks c;
    c.error = [this](const wxString& m) { errors.push_back(m.utf8_string()); };
    c.hostError = c.error;
    c.notice = [this](const wxString& m) { notices.push_back(m.utf8_string()); };
    c.askReplace = [this](const ReplaceQuestion& q) {
      questions.push_back(q.folder + q.name);
      if (answers.empty()) return ReplaceAnswer::No;
      ReplaceAnswer a = answers.front();
      answers.erase(answers.begin());
      return a;
    };
    return c;
  }
};

// Names a host folder holds, "." and ".." left out.
std::set<std::string> HostNames(const std::string& folder) {
  std::set<std::string> names;
  ToolResult r = RunTool({"ls", "-A", folder}, false);
  size_t start = 0;
  while (start < r.output.size()) {
    size_t end = r.output.find('\n', start);
    if (end == std::string::npos) end = r.output.size();
    if (end > start) names.insert(r.output.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

class ExportSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = std::make_unique<FatImageFile>(12, 8192, 4, "SAFETY");
    ASSERT_TRUE(image_->ok()) << image_->error();
    ASSERT_TRUE(image_->MakeFolder("/docs"));
    ASSERT_TRUE(image_->MakeFolder("/docs/inner"));
    ASSERT_TRUE(image_->PutFile("/docs/one.txt", std::string(10240, 'o')));
    ASSERT_TRUE(image_->PutFile("/docs/inner/deep.txt", "deep"));
    ASSERT_TRUE(image_->PutFile("/a.txt", "new a"));
    ASSERT_TRUE(image_->PutFile("/Report.txt", "report"));
    ASSERT_TRUE(image_->PutFile("/my holiday photos.txt", "photos"));
    host_ = ScratchPath("vl_safety_");
    ASSERT_EQ(::mkdir(host_.c_str(), 0700), 0);
    out_ = host_ + "/out";
    ASSERT_EQ(::mkdir(out_.c_str(), 0700), 0);
  }
  void TearDown() override {
    // Cases that swap in a failing device close it themselves; the rest have nothing pending.
    static_cast<void>(CloseContainer(container_));
    RunTool({"rm", "-rf", host_});
  }
  // Patches the plain image before it is encrypted (called before Open).
  void Patch(const std::function<void(std::vector<uint8_t>&)>& change) {
    std::vector<uint8_t> bytes = LoadImage(image_->path());
    change(bytes);
    ASSERT_TRUE(StoreImage(image_->path(), bytes));
  }
  void Open() {
    file_ = std::make_unique<TestContainer>(*image_);
    ASSERT_TRUE(file_->ok()) << file_->error();
    ASSERT_TRUE(OpenContainer(container_, file_->path(), kTestPassword));
  }
  std::string Inside(const std::string& path) {
    const std::string peek = host_ + "/.peek";
    ::unlink(peek.c_str());
    if (!ExportFile(container_, path, peek)) return "<" + container_.errorText.utf8_string() + ">";
    return ReadHostFile(peek);
  }

  std::unique_ptr<FatImageFile> image_;
  std::unique_ptr<TestContainer> file_;
  Container container_;
  std::string host_, out_;
};

// The short entry with the 11 name bytes `shortName` anywhere in the image.
uint8_t* FindEntry(std::vector<uint8_t>& image, const char* shortName) {
  for (size_t i = 0; i + 32 <= image.size(); i += 32)
    if (std::memcmp(image.data() + i, shortName, 11) == 0 && (image[i + 11] & 0x0F) != 0x0F)
      return image.data() + i;
  ADD_FAILURE() << shortName << " not found";
  static uint8_t none[32];
  return none;
}

TEST_F(ExportSafetyTest, AnExistingNameIsReplacedOnlyByAnswerAndNeverWrittenThrough) {
  Open();
  const std::string outside = host_ + "/outside.txt";
  WriteFile(outside, "outside");
  ASSERT_EQ(::symlink("../outside.txt", (out_ + "/a.txt").c_str()), 0);
  WriteFile(out_ + "/Report.txt", "old report");
  struct Case {
    const char* name;
    ReplaceMode preset;
    std::vector<ReplaceAnswer> answers;
    std::vector<std::string> questions;
    std::string report;  // Report.txt afterwards
    bool linkStays;      // a.txt is still the link
    std::string a;       // what reading out/a.txt gives
  };
  const std::string q1 = out_ + "/a.txt", q2 = out_ + "/Report.txt";
  const Case cases[] = {
      {"no question: keep", ReplaceMode::Ask, {}, {q1, q2}, "old report", true, "outside"},
      {"no to all",
       ReplaceMode::Ask,
       {ReplaceAnswer::NoToAll},
       {q1},
       "old report",
       true,
       "outside"},
      {"preset none", ReplaceMode::NoToAll, {}, {}, "old report", true, "outside"},
      {"cancel stops",
       ReplaceMode::Ask,
       {ReplaceAnswer::Cancel},
       {q1},
       "old report",
       true,
       "outside"},
      {"no, then yes",
       ReplaceMode::Ask,
       {ReplaceAnswer::No, ReplaceAnswer::Yes},
       {q1, q2},
       "report",
       true,
       "outside"},
      {"yes to all", ReplaceMode::Ask, {ReplaceAnswer::YesToAll}, {q1}, "report", false, "new a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink((out_ + "/a.txt").c_str());
    ASSERT_EQ(::symlink("../outside.txt", (out_ + "/a.txt").c_str()), 0);
    WriteFile(out_ + "/Report.txt", "old report");
    Seen seen;
    seen.answers = c.answers;
    TransferOutcome outcome = ExportItems(container_, {{"/a.txt", false}, {"/Report.txt", false}},
                                          out_, seen.Make(), c.preset);
    EXPECT_EQ(outcome.failures, 0) << (seen.errors.empty() ? "" : seen.errors[0]);
    EXPECT_EQ(seen.questions, c.questions);
    EXPECT_EQ(ReadHostFile(outside), "outside");
    EXPECT_EQ(ReadHostFile(out_ + "/Report.txt"), c.report);
    struct stat st;
    ASSERT_EQ(::lstat((out_ + "/a.txt").c_str(), &st), 0);
    EXPECT_EQ(S_ISLNK(st.st_mode), c.linkStays);
    EXPECT_EQ(ReadHostFile(out_ + "/a.txt"), c.a);
    EXPECT_EQ(HostNames(out_), (std::set<std::string>{"a.txt", "Report.txt"}));
  }
  // The primitive keeps an existing name unless told to replace it, and replaces a link itself.
  EXPECT_FALSE(ExportFile(container_, "/a.txt", out_ + "/Report.txt"));
  EXPECT_EQ(container_.errorText.utf8_string(),
            "Error creating file. File exists, " + out_ + "/Report.txt.");
  ::unlink((out_ + "/a.txt").c_str());
  ASSERT_EQ(::symlink("../outside.txt", (out_ + "/a.txt").c_str()), 0);
  EXPECT_TRUE(ExportFile(container_, "/a.txt", out_ + "/a.txt", true));
  EXPECT_EQ(ReadHostFile(outside), "outside");
  EXPECT_EQ(ReadHostFile(out_ + "/a.txt"), "new a");
}

TEST_F(ExportSafetyTest, AHostFolderThatIsALinkIsNotEntered) {
  Open();
  const std::string elsewhere = host_ + "/elsewhere";
  ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
  ASSERT_EQ(::symlink("../elsewhere", (out_ + "/docs").c_str()), 0);
  Seen seen;
  TransferOutcome outcome = ExportItems(container_, {{"/docs", true}}, out_, seen.Make());
  EXPECT_EQ(outcome.failures, 1);
  EXPECT_EQ(seen.errors, std::vector<std::string>{"Directory '" + out_ +
                                                  "/docs' couldn't be created (Not a directory)"});
  EXPECT_TRUE(HostNames(elsewhere).empty());
}

// A write that fails part way (here the file-size limit, as a full disk would) leaves the user's
// file as it was and no partial copy behind.
TEST_F(ExportSafetyTest, AFailedExportKeepsTheExistingFile) {
  Open();
  WriteFile(out_ + "/one.txt", "the user's own bytes");
  Seen seen;
  TransferOutcome outcome;
  {
    FileSizeLimit small(4096);
    outcome = ExportItems(container_, {{"/docs/one.txt", false}}, out_, seen.Make(),
                          ReplaceMode::YesToAll);
  }
  EXPECT_EQ(outcome.failures, 1);
  ASSERT_EQ(seen.errors.size(), 1u);
  EXPECT_EQ(seen.errors[0], "Error writing file. File too large, " + out_ + "/one.txt.");
  EXPECT_EQ(ReadHostFile(out_ + "/one.txt"), "the user's own bytes");
  EXPECT_EQ(HostNames(out_), std::set<std::string>{"one.txt"});
}

TEST_F(ExportSafetyTest, TheContainerItselfIsNeverATarget) {
  Open();
  const std::string before = ReadHostFile(file_->path());
  ASSERT_EQ(::link(file_->path().c_str(), (out_ + "/a.txt").c_str()), 0);
  ASSERT_EQ(::symlink(file_->path().c_str(), (out_ + "/Report.txt").c_str()), 0);
  Seen seen;
  TransferOutcome outcome = ExportItems(container_, {{"/a.txt", false}, {"/Report.txt", false}},
                                        out_, seen.Make(), ReplaceMode::YesToAll);
  EXPECT_EQ(outcome.failures, 2);
  EXPECT_EQ(seen.errors, (std::vector<std::string>{
                             "Cannot write over the container itself: " + out_ + "/a.txt.",
                             "Cannot write over the container itself: " + out_ + "/Report.txt."}));
  const std::string targets[] = {file_->path(), out_ + "/a.txt", out_ + "/Report.txt"};
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    EXPECT_FALSE(DecryptVolumeToImage(container_, target, true));
    EXPECT_EQ(container_.errorText.utf8_string(),
              "Cannot write over the container itself: " + target + ".");
  }
  EXPECT_TRUE(ReadHostFile(file_->path()) == before) << "the container changed";
  // An ordinary existing image is kept unless replacing was asked for.
  WriteFile(out_ + "/plain.img", "old image");
  EXPECT_FALSE(DecryptVolumeToImage(container_, out_ + "/plain.img"));
  EXPECT_EQ(ReadHostFile(out_ + "/plain.img"), "old image");
  EXPECT_TRUE(DecryptVolumeToImage(container_, out_ + "/plain.img", true));
  EXPECT_EQ(ReadHostFile(out_ + "/plain.img").size(), 8192u * 512);
}

// Two entries of one name (a damaged or foreign-written folder): both come out, the second under
// a suffixed name that no other entry of the folder has, with a notice.
TEST_F(ExportSafetyTest, TwoEntriesOfOneNameAreBothExported) {
  ASSERT_TRUE(image_->PutFile("/a (2).txt", "taken"));
  Patch([](std::vector<uint8_t>& image) {
    // Report.txt loses its long name and takes the short name of a.txt.
    uint8_t* report = FindEntry(image, "REPORT  TXT");
    const uint8_t* a = FindEntry(image, "A       TXT");
    ASSERT_EQ((report - 32)[11], 0x0F);
    (report - 32)[0] = 0xE5;
    std::memcpy(report, a, 11);
    report[12] = a[12];
  });
  Open();
  Seen seen;
  TransferOutcome outcome = ExportItems(container_, {{"/", true}}, out_, seen.Make());
  EXPECT_EQ(outcome.failures, 0) << (seen.errors.empty() ? "" : seen.errors[0]);
  EXPECT_EQ(ReadHostFile(out_ + "/a.txt"), "new a");
  EXPECT_EQ(ReadHostFile(out_ + "/a (2).txt"), "taken");
  EXPECT_EQ(ReadHostFile(out_ + "/a (3).txt"), "report");
  EXPECT_EQ(seen.notices,
            std::vector<std::string>{"The container holds two entries named " + out_ +
                                     "/a.txt; the second is exported as " + out_ + "/a (3).txt."});
}

// A folder entry that leads to the root, to an ancestor or to a folder another entry names: the
// walks report it with kFatIoError and its path and go on with the rest; nothing is deleted twice
// and the root never loses a file.
TEST_F(ExportSafetyTest, FolderEntriesThatLeadBackAreNeverFollowed) {
  ASSERT_TRUE(image_->MakeFolder("/docs/inner/toroot"));
  ASSERT_TRUE(image_->MakeFolder("/docs/inner/up"));
  ASSERT_TRUE(image_->MakeFolder("/docs/twin"));
  Patch([](std::vector<uint8_t>& image) {
    uint8_t* docs = FindEntry(image, "DOCS       ");
    uint8_t* inner = FindEntry(image, "INNER      ");
    Store16(FindEntry(image, "TOROOT     ") + 26, 0);                   // the root
    Store16(FindEntry(image, "UP         ") + 26, Load16(docs + 26));   // an ancestor
    Store16(FindEntry(image, "TWIN       ") + 26, Load16(inner + 26));  // a second name
  });
  Open();
  const std::string loop = "Folder loop in the container: invalid cluster or directory entry, ";
  const std::vector<std::string> reported = {loop + "/docs/inner/toroot.", loop + "/docs/inner/up.",
                                             loop + "/docs/twin."};
  EXPECT_EQ(CountContainerFiles(container_, "/docs/"), 2);
  Seen exported;
  ExportItems(container_, {{"/docs", true}}, out_, exported.Make());
  std::sort(exported.errors.begin(), exported.errors.end());
  EXPECT_EQ(exported.errors, reported);
  EXPECT_EQ(HostNames(out_ + "/docs"), (std::set<std::string>{"inner", "one.txt"}));
  EXPECT_EQ(HostNames(out_ + "/docs/inner"), std::set<std::string>{"deep.txt"});

  Seen deleted;
  DeleteItems(container_, {{"/docs", true}}, deleted.Make());
  std::vector<std::string> loops;
  for (const std::string& e : deleted.errors)
    if (e.rfind(loop, 0) == 0) loops.push_back(e);
  std::sort(loops.begin(), loops.end());
  EXPECT_EQ(loops, reported);
  EXPECT_EQ(Inside("/a.txt"), "new a");
  EXPECT_EQ(Inside("/Report.txt"), "report");
  EXPECT_EQ(Inside("/my holiday photos.txt"), "photos");
  EXPECT_TRUE(IsContainerFolder(container_, "/docs/inner"));  // holds the loops, so it stays
  const std::string missing = "<Unable to open file: File/Directory not found, ";
  EXPECT_EQ(Inside("/docs/inner/deep.txt"), missing + "/docs/inner/deep.txt.>");
  EXPECT_EQ(Inside("/docs/one.txt"), missing + "/docs/one.txt.>");
}

// Whatever read fails while a folder is listed, the listing is complete or says it is not.
TEST_F(ExportSafetyTest, AListingThatLosesEntriesToAFailedReadSaysSo) {
  ASSERT_TRUE(image_->MakeFolder("/many"));
  std::set<std::string> names;
  for (int i = 0; i < 60; ++i) {
    const std::string name = "a file with a long name " + std::to_string(i) + ".txt";
    ASSERT_TRUE(image_->PutFile("/many/" + name, "x"));
    names.insert(name);
  }
  Open();
  DropFileSystem(container_);
  FaultDevice fault(container_.device.get());
  uint32_t reads = 0;
  for (uint32_t k = 0;; ++k) {
    SCOPED_TRACE(k);
    ASSERT_TRUE(RemountFat(container_, &fault));
    fault.ResetCounters();
    if (k > 0) fault.FailRead(k, true);
    FolderSet folders;
    FileMap files;
    const FolderRead listed = ListFolder(container_, "/many/", folders, files, false);
    fault.Heal();
    std::set<std::string> got;
    for (const auto& [name, size] : files) got.insert(name);
    if (k == 0) {
      ASSERT_EQ(listed, FolderRead::kListed);
      reads = fault.reads();
    } else if (listed == FolderRead::kListed) {
      EXPECT_EQ(got, names);
    } else if (listed == FolderRead::kFailed) {
      EXPECT_EQ(container_.errorText.utf8_string(),
                "Unable to read folder: invalid cluster or directory entry, /many/.");
    } else {
      EXPECT_EQ(listed, FolderRead::kMissing);
    }
    DropFileSystem(container_);
    if (k > 0 && k >= reads) break;
  }
  EXPECT_GT(reads, 2u);
}

// An import finds an existing entry as the engine does: letter case aside, by long name or by
// 8.3 alias. "No" keeps it whatever the host name's spelling.
TEST_F(ExportSafetyTest, ImportFindsExistingEntriesAsTheEngineDoes) {
  Open();
  const std::string hostNames[] = {"REPORT.TXT", "MYHOLI~1.TXT", "My Holiday Photos.TXT"};
  std::vector<std::string> paths;
  for (const std::string& name : hostNames) {
    WriteFile(host_ + "/" + name, "host " + name);
    paths.push_back(host_ + "/" + name);
  }
  Seen none;
  ImportHostItems(container_, paths, "/", ReplaceMode::NoToAll, none.Make());
  EXPECT_EQ(Inside("/Report.txt"), "report");
  EXPECT_EQ(Inside("/my holiday photos.txt"), "photos");
  Seen asked;
  ImportHostItems(container_, paths, "/", ReplaceMode::Ask, asked.Make());
  EXPECT_EQ(asked.questions,
            (std::vector<std::string>{"/REPORT.TXT", "/MYHOLI~1.TXT", "/My Holiday Photos.TXT"}));
  EXPECT_EQ(Inside("/Report.txt"), "report");
  EXPECT_EQ(Inside("/my holiday photos.txt"), "photos");
}

TEST(TextConversionTest, ControlCharactersAreRefusedAndEscaped) {
  struct Case {
    std::string name;
    bool safe;
    std::string escaped;
  };
  const Case cases[] = {
      {"plain.txt", true, "plain.txt"},
      {"caf\xC3\xA9", true, "caf\xC3\xA9"},
      {"a\x1B[2Jb", false, "a\\033[2Jb"},
      {"line\nbreak", false, "line\\012break"},
      {"del\x7F", false, "del\\177"},
      {"c1\xC2\x9B", true, "c1\\302\\233"},
      {"bad\xFF", true, "bad\\377"},
      {"back\\slash", true, "back\\134slash"},
      {"a/b", false, "a/b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsSafeHostName(c.name), c.safe);
    EXPECT_EQ(EscapeControlCharacters(c.name), c.escaped);
  }
  EXPECT_EQ(EscapeMessageText("two\nlines \\033 \x1B"), "two\nlines \\033 \\033");
}

}  // namespace
