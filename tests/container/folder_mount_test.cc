// The mount runner on a thread of its own beside a front end that uses the same engine: reads
// and writes through the folder, the one-writer lock, and stopping while the front end holds
// it. The volume is refereed by fsck.fat and mtools afterwards.
#include "container/folder_mount.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "container/folder_listing.h"
#include "tests/container/container_fixture.h"
#include "tests/container/mount_support.h"

namespace {

class FolderMountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!FuseAvailable()) GTEST_SKIP() << "no /dev/fuse or fusermount3: mount is not tested";
    image_ = std::make_unique<FatImageFile>(16, 40000, 4, "MOUNTED");
    ASSERT_TRUE(image_->ok()) << image_->error();
    ASSERT_TRUE(image_->MakeFolder("/docs"));
    ASSERT_TRUE(image_->PutFile("/docs/report.txt", "quarterly figures"));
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

TEST_F(FolderMountTest, MountingOnAMissingFolderGivesTheSystemsText) {
  std::string error;
  EXPECT_FALSE(FolderMount::Mount(container_, folder_ + "/missing", "vaultlens-test", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(IsMountPoint(folder_ + "/missing"));
}

}  // namespace
