// The mount runner on a thread of its own beside a front end that uses the same engine: reads
// and writes through the folder, the one-writer lock, stopping while the front end holds it,
// writes made after their answer, and a device that fails them. The volume is refereed by
// fsck.fat and mtools afterwards.
#include "container/folder_mount.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "container/folder_listing.h"
#include "fat/mount.h"
#include "tests/container/container_fixture.h"
#include "tests/container/mount_support.h"
#include "tests/support/fault_device.h"

namespace {

// errno after a call that must fail; 0 when it worked.
int ErrnoAfter(int result) { return result < 0 ? errno : 0; }

class FolderMountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!FuseAvailable()) GTEST_SKIP() << "no /dev/fuse or fusermount3: mount is not tested";
    image_ = std::make_unique<FatImageFile>(16, 40000, 4, "MOUNTED");
    ASSERT_TRUE(image_->ok()) << image_->error();
    ASSERT_TRUE(image_->MakeFolder("/docs"));
    ASSERT_TRUE(image_->PutFile("/docs/report.txt", "quarterly figures"));
    ASSERT_TRUE(image_->PutFile("/ledger.bin", PatternBytes(100000)));
    container_file_ = std::make_unique<TestContainer>(*image_);
    ASSERT_TRUE(container_file_->ok()) << container_file_->error();
    ASSERT_TRUE(OpenContainer(container_, container_file_->path(), kTestPassword))
        << container_.errorText.utf8_string();
    folder_ = ScratchPath("vl_mount_dir_");
    ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0);
  }
  void TearDown() override {
    mount_.reset();
    static_cast<void>(CloseContainer(container_));
    if (!folder_.empty()) ::rmdir(folder_.c_str());
  }

  void MountHere() {
    std::string error;
    mount_ = FolderMount::Mount(container_, folder_, "vaultlens-test", &error);
    ASSERT_TRUE(mount_) << error;
    mount_->StartThread();
  }

  std::unique_ptr<FatImageFile> image_;
  std::unique_ptr<TestContainer> container_file_;
  Container container_;
  std::string folder_;
  std::unique_ptr<FolderMount> mount_;
};

TEST_F(FolderMountTest, ServesReadsAndWritesAndLeavesACleanVolume) {
  MountHere();
  ASSERT_TRUE(IsMountPoint(folder_));
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(folder_ + "/docs/report.txt", &bytes));
  EXPECT_EQ(bytes, "quarterly figures");
  const std::string written(70000, 'w');
  ASSERT_TRUE(WriteWholeFile(folder_ + "/docs/new file.bin", written));
  ASSERT_TRUE(WriteWholeFile(folder_ + "/docs/report.txt", "revised"));

  // The front end sees the mount's changes through the same engine, under the lock.
  {
    EngineGuard hold(mount_->lock());
    std::vector<FolderEntryInfo> entries;
    ASSERT_EQ(ListFolderEntries(container_, "/docs/", entries), FolderRead::kListed);
    bool found = false;
    for (const FolderEntryInfo& entry : entries) found |= entry.name == "new file.bin";
    EXPECT_TRUE(found);
  }
  EXPECT_TRUE(mount_->Stop());
  mount_.reset();
  EXPECT_FALSE(IsMountPoint(folder_));

  DecryptedImage plain(container_);
  ASSERT_TRUE(plain.ok());
  std::string report;
  EXPECT_TRUE(plain.Clean(&report)) << report;
  ASSERT_TRUE(plain.Read("/docs/report.txt", &bytes));
  EXPECT_EQ(bytes, "revised");
  ASSERT_TRUE(plain.Read("/docs/new file.bin", &bytes));
  EXPECT_EQ(bytes, written);
}

// A front end that holds the lock can still stop the mount: an operation waiting for the lock
// (or arriving after the stop) fails instead of blocking the stop, and the file held open
// through the folder is committed by the stop.
TEST_F(FolderMountTest, StopsWhileTheFrontEndHoldsTheLock) {
  MountHere();
  const int fd = ::open((folder_ + "/held.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "kept", 4), 4);
  int statErrno = 0;
  {
    EngineGuard hold(mount_->lock());
    EXPECT_EQ(mount_->openFiles(), 1);
    std::thread other([&] {
      struct stat st;
      statErrno = ::stat((folder_ + "/never looked up").c_str(), &st) == 0 ? 0 : errno;
    });
    EXPECT_TRUE(mount_->Stop());
    mount_.reset();
    other.join();
  }
  EXPECT_NE(statErrno, 0);  // EIO, ENOTCONN, or ENOENT in the plain folder after the unmount
  ::close(fd);              // the connection is gone; nothing more can arrive
  EXPECT_FALSE(IsMountPoint(folder_));

  DecryptedImage plain(container_);
  ASSERT_TRUE(plain.ok());
  std::string bytes, report;
  EXPECT_TRUE(plain.Clean(&report)) << report;
  ASSERT_TRUE(plain.Read("/held.txt", &bytes));
  EXPECT_EQ(bytes, "kept");
}

// Writes answered before the engine has made them: reads through the same and another handle,
// the size, a front-end workflow and a stop right after the last write all find every byte.
TEST_F(FolderMountTest, EveryAnsweredWriteIsSeenAndKept) {
  MountHere();
  const std::string path = folder_ + "/answered.bin";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  std::string expected;
  constexpr size_t kMiB = 1 << 20;
  for (int i = 0; i < 3; ++i) {
    const std::string piece = PatternBytes(kMiB - 1000 + 777 * i, i + 1);
    ASSERT_EQ(::write(fd, piece.data(), piece.size()), ssize_t(piece.size()));
    expected += piece;
    std::string seen(piece.size(), '\0');
    ASSERT_EQ(::pread(fd, seen.data(), seen.size(), off_t(expected.size() - piece.size())),
              ssize_t(piece.size()));
    EXPECT_TRUE(seen == piece) << "same handle, piece " << i;
    seen.assign(expected.size(), '\0');
    ASSERT_EQ(::pread(other, seen.data(), seen.size(), 0), ssize_t(expected.size()));
    EXPECT_TRUE(seen == expected) << "other handle, piece " << i;
  }
  struct stat st;
  ASSERT_EQ(::fstat(other, &st), 0);
  EXPECT_EQ(st.st_size, off_t(expected.size()));
  const std::string last = PatternBytes(kMiB, 9);
  ASSERT_EQ(::write(fd, last.data(), last.size()), ssize_t(last.size()));
  expected += last;
  {
    // The front end's workflow waits for the write and sees the file's new size.
    EngineGuard hold(mount_->lock());
    std::vector<FolderEntryInfo> entries;
    ASSERT_EQ(ListFolderEntries(container_, "/", entries), FolderRead::kListed);
  }
  // Stopping with both handles open commits every answered byte.
  EXPECT_TRUE(mount_->Stop());
  mount_.reset();
  ::close(fd);
  ::close(other);

  DecryptedImage plain(container_);
  ASSERT_TRUE(plain.ok());
  std::string bytes, report;
  EXPECT_TRUE(plain.Clean(&report)) << report;
  ASSERT_TRUE(plain.Read("/answered.bin", &bytes));
  EXPECT_TRUE(bytes == expected) << bytes.size() << " bytes of " << expected.size();
}

// A write the device fails after the program was told it is written: the handle reports the
// failure at its next write, fsync and close (never a successful close), and the file keeps its
// old bytes. Handles opened afterwards work, and the other files and the volume stay sound.
TEST_F(FolderMountTest, AFailedAnsweredWriteIsReportedAndTheFileKeepsItsBytes) {
  const std::string piece = PatternBytes(200000, 3);
  struct Case {
    const char* name;
    std::function<int(int fd)> next;  // the call after the failing write; its result
  };
  const Case cases[] = {
      {"close", [](int fd) { return ::close(fd); }},
      {"fsync", [](int fd) { return ::fsync(fd); }},
      {"write", [&](int fd) { return int(::write(fd, piece.data(), piece.size())); }},
  };
  // The same volume mounted over a device that can be told to fail.
  UnmountPartition(container_.partition);
  FaultDevice fault(container_.device.get());
  container_.partition = MountPartition(&fault, kContainerCachePages);
  ASSERT_NE(container_.partition, nullptr);
  MountHere();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = ::open((folder_ + "/ledger.bin").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // A first write starts the file's change (a copy of its bytes) while the device works.
    ASSERT_EQ(::pwrite(fd, "L", 1, 0), 1);
    {
      EngineGuard hold(mount_->lock());  // waits until that write is made
      fault.FailWrite(1, true);
    }
    EXPECT_EQ(::pwrite(fd, piece.data(), piece.size(), 4096), ssize_t(piece.size()));
    EXPECT_EQ(ErrnoAfter(c.next(fd)), EIO);
    if (std::string(c.name) != "close") {
      EXPECT_EQ(ErrnoAfter(::fsync(fd)), EIO) << "told again";
      EXPECT_EQ(ErrnoAfter(::close(fd)), EIO);
    }
    {
      EngineGuard hold(mount_->lock());
      fault.Heal();
    }
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(folder_ + "/ledger.bin", &bytes));
    EXPECT_TRUE(bytes == PatternBytes(100000)) << "the old bytes";
  }
  ASSERT_TRUE(WriteWholeFile(folder_ + "/ledger.bin", "settled"));
  EXPECT_TRUE(mount_->Stop());
  mount_.reset();
  UnmountPartition(container_.partition);
  container_.partition = MountPartition(container_.device.get(), kContainerCachePages);
  ASSERT_NE(container_.partition, nullptr);

  DecryptedImage plain(container_);
  ASSERT_TRUE(plain.ok());
  std::string bytes, report;
  EXPECT_TRUE(plain.Clean(&report)) << report;
  ASSERT_TRUE(plain.Read("/ledger.bin", &bytes));
  EXPECT_EQ(bytes, "settled");
  ASSERT_TRUE(plain.Read("/docs/report.txt", &bytes));
  EXPECT_EQ(bytes, "quarterly figures");
}

TEST_F(FolderMountTest, MountingOnAMissingFolderGivesTheSystemsText) {
  std::string error;
  EXPECT_FALSE(FolderMount::Mount(container_, folder_ + "/missing", "vaultlens-test", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(IsMountPoint(folder_ + "/missing"));
}

}  // namespace
