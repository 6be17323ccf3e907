// SPDX-License-Identifier: GPL-3.0-or-later
// Who may open a container, and what a read-only open may do: the lock that keeps a second
// writer out, read-only opens asked for or forced by the file, and containers shorter than the
// volume they describe.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "container/container.h"
#include "container/file_transfer.h"
#include "container/folder_listing.h"
#include "container/transfer_workflows.h"
#include "fat/partition.h"
#include "platform/file_lock.h"
#include "platform/host_file.h"
#include "tests/container/container_fixture.h"
#include "volume/crypto_context.h"
#include "tests/support/container_fat.h"

namespace {

// The bytes and the modification time of a file: equal states mean nothing wrote to it.
struct FileState {
  std::string bytes;
  // Both time fields stay 0 when the file cannot be statted.
  int64_t seconds = 0;
  int64_t nanoseconds = 0;
  // Compares the time as well as the bytes, so a write that puts back identical bytes still shows
  // as a change once it moves the modification time.
  bool operator==(const FileState&) const = default;
};

// Reading the file here does not disturb the comparison: a read can move the access time, which is
// not recorded, but not the modification time.
FileState StateOf(const std::string& path) {
  FileState state;
  state.bytes = ReadHostFile(path);
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    state.seconds = st.st_mtim.tv_sec;
    state.nanoseconds = st.st_mtim.tv_nsec;
  }
  return state;
}

// Another program's open of the container, holding a lock of `kind`.
class OtherProgram {
 public:
  // An exclusive lock goes with a read-write descriptor and a shared one with a read-only
  // descriptor, as for a program that writes and one that only reads. A failed open or a refused
  // lock is not reported here; it leaves locked_ false, so callers check locked() first.
  OtherProgram(const std::string& path, FileLockKind kind) {
    fd_ = OpenContainerFile(
        path, kind == FileLockKind::kExclusive ? FileAccess::kReadWrite : FileAccess::kReadOnly);
    locked_ = fd_ >= 0 && TryLockFile(fd_, kind) == FileLockResult::kLocked;
  }
  // Closing the descriptor also ends the lock, which lets the next case or probe start with the
  // file free.
  ~OtherProgram() { CloseFile(fd_); }
  bool locked() const { return locked_; }
  // Whether it could take `kind` now (it already holds its own lock, which it converts).
  static FileLockResult Try(const std::string& path, FileLockKind kind) {
    // A probe: the constructor opens the file afresh and tries the lock, and the destructor gives
    // it up on return, so a successful try leaves nothing held.
    OtherProgram other(path, kind);
    if (other.fd_ < 0) return FileLockResult::kFailed;
    // The constructor keeps only a yes or no, so a refused attempt is repeated to learn the
    // reason, such as kInUse.
    return other.locked_ ? FileLockResult::kLocked : TryLockFile(other.fd_, kind);
  }

 private:
  int fd_ = -1;
  bool locked_ = false;
};

OpenOptions ReadOnly(bool readOnly) {
  OpenOptions options;
  options.readOnly = readOnly;
  return options;
}

// The plain FAT image is built once for the whole suite and serves only as a source. Each test
// encrypts it into a container of its own, so a test may add folders, change the file's mode or
// cut it short without the next one noticing.
class ContainerAccessTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    image_ = new FatImageFile(12, 8192, 4, "ACCESS");
    ASSERT_TRUE(image_->ok()) << image_->error();
    // The folder has to exist before keep.txt is put into it.
    ASSERT_TRUE(image_->MakeFolder("/docs"));
    ASSERT_TRUE(image_->PutFile("/docs/keep.txt", "keep me"));
    ASSERT_TRUE(image_->PutFile("/hello.txt", "hello"));
  }
  static void TearDownTestSuite() { delete image_; }

  void SetUp() override {
    copy_ = std::make_unique<TestContainer>(*image_);
    ASSERT_TRUE(copy_->ok()) << copy_->error();
  }
  // The refusal set for read-write opens belongs to no object and outlasts the test that set it.
  // Clearing it here also covers tests that leave it on or stop early at a failed assertion;
  // otherwise the next test's opens would be refused too.
  void TearDown() override { RefuseReadWriteOpensForTesting(0); }

  const std::string& path() const { return copy_->path(); }

  // Every kind of change on an open container; each must be refused as read-only.
  static void ExpectEveryChangeRefused(Container& container) {
    const std::string refusal = "The container is open read-only.";
    HostFile data("new bytes");
    struct Change {
      const char* name;
      std::function<bool()> run;
    };
    // The pairs differ in the path they would take: import names a new file and replace an
    // existing one, rename stays in the folder and move leaves it. Both names must be refused in
    // each pair.
    const Change changes[] = {
        {"import", [&] { return ImportFile(container, data.path(), "/new.txt"); }},
        {"replace", [&] { return ImportFile(container, data.path(), "/hello.txt"); }},
        {"rename", [&] { return RenameEntry(container, "/hello.txt", "/renamed.txt"); }},
        {"move", [&] { return RenameEntry(container, "/hello.txt", "/docs/hello.txt"); }},
        {"mkdir", [&] { return MakeFolder(container, "/made"); }},
        {"delete", [&] { return DeleteEntry(container, "/hello.txt"); }},
    };
    for (const Change& change : changes) {
      SCOPED_TRACE(change.name);
      // Cleared before each step, so that a refusal left by the previous one cannot pass for this
      // one's.
      container.errorText.clear();
      EXPECT_FALSE(change.run());
      EXPECT_EQ(container.errorText.utf8_string(), refusal);
    }
    // The batch workflows report through callbacks. A read-only container has to stop the whole
    // batch with a single message, even for /docs, which holds a file of its own, so two batches
    // give exactly two messages.
    std::vector<std::string> messages;
    TransferCallbacks callbacks;
    callbacks.error = [&](const wxString& m) { messages.push_back(m.utf8_string()); };
    TransferOutcome imported =
        ImportHostItems(container, {data.path()}, "/", ReplaceMode::YesToAll, callbacks);
    TransferOutcome deleted = DeleteItems(container, {{"/docs", true}}, callbacks);
    EXPECT_TRUE(imported.stopped);
    EXPECT_TRUE(deleted.stopped);
    EXPECT_EQ(messages, (std::vector<std::string>{refusal, refusal})) << "one message each";
  }

  // What a read-only container still does: list, export, read.
  static void ExpectReadsWork(Container& container) {
    // A failed assertion in this helper leaves only the helper; the calling test goes on.
    std::vector<FolderEntryInfo> entries;
    ASSERT_EQ(ListFolderEntries(container, "/docs/", entries), FolderRead::kListed);
    bool found = false;
    // Looks for the one name instead of comparing the whole list, since a listing also carries
    // entries such as "./" and "../".
    for (const FolderEntryInfo& e : entries) found |= e.name == "keep.txt";
    EXPECT_TRUE(found);
    const std::string target = ScratchPath("vl_access_export_");
    ASSERT_TRUE(ExportFile(container, "/docs/keep.txt", target))
        << container.errorText.utf8_string();
    EXPECT_EQ(ReadHostFile(target), "keep me");
    ::unlink(target.c_str());
    // The count belongs to the open container, so this helper suits only containers whose reads
    // have all succeeded since the open. A volume cut so short that its listing fails must not be
    // passed here.
    EXPECT_EQ(FailedReads(container), 0u);
  }

  // Owned by the suite: made in SetUpTestSuite and deleted in TearDownTestSuite, so no test may
  // delete or replace it.
  static FatImageFile* image_;
  std::unique_ptr<TestContainer> copy_;
};

FatImageFile* ContainerAccessTest::image_ = nullptr;

TEST_F(ContainerAccessTest, ALockOfAnotherProgramTurnsTheOpenAwayBeforeAnythingIsRead) {
  struct Case {
    const char* name;
    FileLockKind held;
    bool readOnly;
    bool opens;
  };
  // Shared locks tolerate each other and an exclusive lock tolerates none. An open for changes
  // wants the exclusive kind and a read-only open the shared kind, so of the four pairings only
  // reader beside reader gets through.
  const Case cases[] = {
      {"writer while a reader has it", FileLockKind::kShared, false, false},
      {"writer while a writer has it", FileLockKind::kExclusive, false, false},
      {"reader while a writer has it", FileLockKind::kExclusive, true, false},
      {"reader while a reader has it", FileLockKind::kShared, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FileState before = StateOf(path());
    // Counted before either party opens the file and compared after both are gone, so a descriptor
    // left behind on the refused path shows up as a difference.
    const int descriptors = OpenDescriptorCount();
    {
      OtherProgram other(path(), c.held);
      ASSERT_TRUE(other.locked());
      Container container;
      const bool opened = OpenContainer(container, path(), kTestPassword, ReadOnly(c.readOnly));
      if (c.opens) {
        ASSERT_TRUE(opened) << container.errorText.utf8_string();
        ExpectReadsWork(container);
      } else {
        EXPECT_FALSE(opened);
        EXPECT_EQ(container.errorText.utf8_string(),
                  "The container is in use by another program: " + path() + ".");
        // A refused open must leave the record empty: no file, no mounted file system and no keys.
        EXPECT_FALSE(container.file.valid());
        EXPECT_EQ(container.fileSystem, nullptr);
        EXPECT_EQ(container.volumeKeys, nullptr);
      }
    }
    EXPECT_EQ(OpenDescriptorCount(), descriptors);
    EXPECT_TRUE(StateOf(path()) == before) << "a refused open must not touch the file";
  }
}

TEST_F(ContainerAccessTest, AnOpenContainerHoldsItsLockUntilItIsClosed) {
  for (const bool readOnly : {false, true}) {
    SCOPED_TRACE(readOnly ? "read-only" : "for changes");
    Container container;
    ASSERT_TRUE(OpenContainer(container, path(), kTestPassword, ReadOnly(readOnly)));
    // The exclusive probe fails against either kind of open. The shared probe on the next line
    // tells them apart: it succeeds beside a read-only open and fails beside one for changes.
    EXPECT_EQ(OtherProgram::Try(path(), FileLockKind::kExclusive), FileLockResult::kInUse);
    EXPECT_EQ(OtherProgram::Try(path(), FileLockKind::kShared),
              readOnly ? FileLockResult::kLocked : FileLockResult::kInUse);
    // Refreshing the usage figures mounts again on the same open: the lock stays.
    ASSERT_TRUE(RefreshUsageFigures(container).has_value());
    EXPECT_EQ(OtherProgram::Try(path(), FileLockKind::kExclusive), FileLockResult::kInUse);
    EXPECT_TRUE(CloseContainer(container));
    EXPECT_EQ(OtherProgram::Try(path(), FileLockKind::kExclusive), FileLockResult::kLocked);
  }
}

// Two records in one process stand for two programs: the second is refused and the first keeps
// its unlocked volume and goes on working.
TEST_F(ContainerAccessTest, ASecondWriterIsRefusedAndTheFirstKeepsWorking) {
  Container first;
  ASSERT_TRUE(OpenContainer(first, path(), kTestPassword));
  {
    // This record is destroyed before the first is used again, so its cleanup is tested too: it
    // must not take the first one's lock or keys along.
    Container second;
    EXPECT_FALSE(OpenContainer(second, path(), kTestPassword));
    EXPECT_EQ(second.errorText.utf8_string(),
              "The container is in use by another program: " + path() + ".");
  }
  ASSERT_NE(first.volumeKeys, nullptr);
  EXPECT_TRUE(MakeFolder(first, "/after")) << first.errorText.utf8_string();
  EXPECT_TRUE(IsContainerFolder(first, "/after"));
  ASSERT_TRUE(CloseContainer(first));
  DecryptedImage plain(first);  // closed: nothing to decrypt
  EXPECT_FALSE(plain.ok());
}

// Each case reaches a read-only container by a different road: the caller's option, a simulated
// errno, or real file permissions. From there all must behave alike, apart from the notice.
TEST_F(ContainerAccessTest, AReadOnlyContainerReadsRefusesEveryChangeAndWritesNothing) {
  struct Case {
    const char* name;
    bool asked;         // OpenOptions::readOnly
    int refusal;        // errno of a read-write open (0: it works)
    bool realReadOnly;  // the file's mode is 0444 (only meaningful without root)
  };
  std::vector<Case> cases = {
      {"asked for", true, 0, false},
      {"file may only be read", false, EACCES, false},
      {"read-only file system", false, EROFS, false},
  };
  // Root may write to a file whatever its mode bits say, so for root this open would simply
  // succeed read-write.
  if (::geteuid() != 0) cases.push_back({"mode 0444", false, 0, true});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.realReadOnly) ASSERT_EQ(::chmod(path().c_str(), 0444), 0);
    const FileState before = StateOf(path());
    RefuseReadWriteOpensForTesting(c.refusal);
    {
      Container container;
      ASSERT_TRUE(OpenContainer(container, path(), kTestPassword, ReadOnly(c.asked)))
          << container.errorText.utf8_string();
      // The simulated refusal covers the open alone. With it off again, the refusals checked below
      // come from the container's own read-only state.
      RefuseReadWriteOpensForTesting(0);
      EXPECT_TRUE(container.readOnly);
      // Checks the descriptor itself and not just the flag: with O_RDONLY the system would reject
      // a write even if some path forgot to look at readOnly.
      EXPECT_EQ((::fcntl(container.file.get(), F_GETFL) & O_ACCMODE), O_RDONLY);
      // A caller who asked for read-only is told nothing; one who wanted to write has to learn why
      // that is not possible.
      if (c.asked) {
        EXPECT_TRUE(container.notice.empty()) << container.notice.utf8_string();
      } else {
        EXPECT_TRUE(container.notice.StartsWith("The container cannot be written ("))
            << container.notice.utf8_string();
        EXPECT_TRUE(container.notice.EndsWith("): it is open read-only."));
      }
      ExpectReadsWork(container);
      ExpectEveryChangeRefused(container);
      ASSERT_TRUE(RefreshUsageFigures(container).has_value());
      EXPECT_TRUE(CloseContainer(container));
    }
    EXPECT_TRUE(StateOf(path()) == before) << "a read-only open writes nothing, not even a sync";
    if (c.realReadOnly) ::chmod(path().c_str(), 0600);
  }
}

// A read-write open that fails for another reason still fails, with the system's text.
TEST_F(ContainerAccessTest, OtherOpenFailuresAreNotTurnedIntoReadOnly) {
  // EIO is neither EACCES nor EROFS, the two errors that the test above expects to fall back to a
  // read-only open.
  RefuseReadWriteOpensForTesting(EIO);
  Container container;
  EXPECT_FALSE(OpenContainer(container, path(), kTestPassword));
  EXPECT_EQ(container.errorText.utf8_string(),
            "Error loading volume. " + SystemErrorText(EIO) + ", " + path() + ".");
}

// A file system that reaches past the room the container gives it: an incomplete copy, or an
// image whose boot sector claims more sectors than the container was made with.
TEST_F(ContainerAccessTest, AVolumeLargerThanItsContainerOpensReadOnlyWithAWarning) {
  const std::string warning =
      "The container is shorter than the volume its file system describes (an incomplete copy?). "
      "It is open read-only, and what lies past its end cannot be read.";
  const size_t full = ReadHostFile(path()).size();
  struct Case {
    const char* name;
    size_t keep;          // bytes of the container kept (0: all)
    uint32_t cutSectors;  // sectors cut from the end of the image before it is encrypted
    bool hidden;          // the cut image is a hidden volume
    bool listsAll;        // everything the listing needs lies inside the file
  };
  // Two ways to get the mismatch: the first three cases cut the finished container, the last two
  // cut the image before encryption. Half is rounded down to whole 512-byte sectors, and 4096
  // bytes are the 8 sectors of the third case. The few small files lie near the start, so only the
  // 2 KiB copy loses what a listing needs.
  const Case cases[] = {
      {"copy cut to 2 KiB", 2048, 0, false, false},
      {"copy cut in half", full / 2 / 512 * 512, 0, false, true},
      {"copy missing its last 8 sectors", full - 4096, 0, false, true},
      {"standard boot sector claims 64 sectors more", 0, 64, false, true},
      {"hidden boot sector claims 64 sectors more", 0, 64, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared outside the branches because target names the file that `made` looks after, which
    // has to last until the end of the case.
    std::unique_ptr<TestContainer> made;
    std::unique_ptr<FatImageFile> outer;
    std::unique_ptr<FatImageFile> cut;
    std::string target;
    if (c.cutSectors != 0) {
      cut = std::make_unique<FatImageFile>(12, 8192, 4, "CUT");
      ASSERT_TRUE(cut->PutFile("/hello.txt", "hello"));
      ASSERT_TRUE(cut->MakeFolder("/docs"));
      ASSERT_TRUE(cut->PutFile("/docs/keep.txt", "keep me"));
      // The image was formatted with 8192 sectors and its boot sector still says so, while the
      // file now holds 8192 - 64 = 8128. The container is made to the file's size, so the file
      // system claims 64 sectors more than it has.
      ASSERT_EQ(::truncate(cut->path().c_str(), off_t{8192 - c.cutSectors} * 512), 0);
      EncryptOptions options;
      if (c.hidden) {
        // The outer image has 16384 + 8192 - 64 = 24512 sectors: the 16384 given to StoreOnly plus
        // the 8128 left in the cut image that goes in as the hidden volume.
        outer = std::make_unique<FatImageFile>(12, 16384 + 8192 - c.cutSectors, 8, "OUTER");
        ASSERT_TRUE(outer->StoreOnly(16384));
        options.hiddenImage = cut->path();
        options.hiddenPassword = "hidden";
        made = std::make_unique<TestContainer>(*outer, kTestPassword, options);
      } else {
        made = std::make_unique<TestContainer>(*cut, kTestPassword, options);
      }
      ASSERT_TRUE(made->ok()) << made->error();
      target = made->path();
    } else {
      // A fresh container for each case, since the cut is permanent and the next case needs a
      // whole one to start from.
      made = std::make_unique<TestContainer>(*image_);
      ASSERT_TRUE(made->ok()) << made->error();
      target = made->path();
      ASSERT_EQ(::truncate(target.c_str(), off_t(c.keep)), 0);
    }
    const FileState before = StateOf(target);
    {
      Container container;
      // The password decides which volume opens: "hidden" reaches the hidden one and kTestPassword
      // the standard one.
      ASSERT_TRUE(OpenContainer(container, target, c.hidden ? "hidden" : kTestPassword))
          << container.errorText.utf8_string();
      EXPECT_TRUE(container.readOnly);
      EXPECT_EQ(container.notice.utf8_string(), warning);
      std::vector<FolderEntryInfo> entries;
      const FolderRead listed = ListFolderEntries(container, "/", entries);
      // For the 2 KiB copy the listing's own result is left open; what counts is that the failed
      // read was recorded and not passed off as good data.
      if (c.listsAll) {
        EXPECT_EQ(listed, FolderRead::kListed);
        ExpectReadsWork(container);
      } else {
        EXPECT_GT(FailedReads(container), 0u) << "a read past the end must count as failed";
      }
      ExpectEveryChangeRefused(container);
      EXPECT_TRUE(CloseContainer(container));
    }
    EXPECT_TRUE(StateOf(target) == before);
  }
}

// The counterpart of the test above: with a volume that fits there is no notice and no fallback,
// and the descriptor is truly read-write.
TEST_F(ContainerAccessTest, AVolumeThatFitsOpensForChanges) {
  Container container;
  ASSERT_TRUE(OpenContainer(container, path(), kTestPassword));
  EXPECT_FALSE(container.readOnly);
  EXPECT_TRUE(container.notice.empty());
  EXPECT_EQ((::fcntl(container.file.get(), F_GETFL) & O_ACCMODE), O_RDWR);
  EXPECT_TRUE(MakeFolder(container, "/made")) << container.errorText.utf8_string();
  // Nothing writes past the file system, where a hidden volume may lie.
  const FatPartition* p = FatPartitionOf(container);
  // The first sector after the last cluster: the start of the data area plus all clusters times
  // their size in sectors. Sector end - 1 is therefore the last one a write may touch.
  const uint32_t end = p->firstDataSector + p->clusterCount * p->sectorsPerCluster;
  // Taken after the folder was made, so that only the two refused writes below could cause a
  // difference.
  const std::string before = ReadHostFile(path());
  uint8_t sector[512] = {};
  EXPECT_EQ(WriteSectors(container.device.get(), end, 1, sector), -ENOSPC);
  // This request starts on the last valid sector and runs one past it. It must fail as a whole,
  // not be shortened to the part that fits, and the byte comparison below confirms that nothing
  // was written.
  EXPECT_EQ(WriteSectors(container.device.get(), end - 1, 2, sector), -ENOSPC);
  EXPECT_EQ(ReadHostFile(path()), before);
}

}  // namespace
