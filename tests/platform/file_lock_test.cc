// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/file_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/host_file.h"

namespace {

class FileLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/vl_file_lock_XXXXXX";
    int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::close(fd);
    path_ = name;
  }
  void TearDown() override { ::unlink(path_.c_str()); }

  int Open(FileLockKind kind) {
    return OpenContainerFile(
        path_, kind == FileLockKind::kExclusive ? FileAccess::kReadWrite : FileAccess::kReadOnly);
  }

  std::string path_;
};

// Two opens of one file in one process stand for two programs: the locks belong to the open,
// not to the process.
TEST_F(FileLockTest, ConflictsBetweenTwoOpensOfOneFile) {
  struct Case {
    FileLockKind held;
    FileLockKind wanted;
    FileLockResult result;
  };
  const Case cases[] = {
      {FileLockKind::kShared, FileLockKind::kShared, FileLockResult::kLocked},
      {FileLockKind::kShared, FileLockKind::kExclusive, FileLockResult::kInUse},
      {FileLockKind::kExclusive, FileLockKind::kShared, FileLockResult::kInUse},
      {FileLockKind::kExclusive, FileLockKind::kExclusive, FileLockResult::kInUse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "held " << int(c.held) << ", wanted " << int(c.wanted));
    const int first = Open(c.held);
    const int second = Open(c.wanted);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    ASSERT_EQ(TryLockFile(first, c.held), FileLockResult::kLocked);
    EXPECT_EQ(TryLockFile(second, c.wanted), c.result);
    // The lock goes with the close of the open that holds it.
    CloseFile(first);
    EXPECT_EQ(TryLockFile(second, c.wanted), FileLockResult::kLocked);
    CloseFile(second);
  }
}

TEST_F(FileLockTest, AHolderMayTakeItsOwnLockAgainAndADuplicateKeepsIt) {
  const int fd = Open(FileLockKind::kExclusive);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(TryLockFile(fd, FileLockKind::kExclusive), FileLockResult::kLocked);
  EXPECT_EQ(TryLockFile(fd, FileLockKind::kExclusive), FileLockResult::kLocked);
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  ASSERT_GE(copy, 0);
  CloseFile(fd);
  const int other = Open(FileLockKind::kShared);
  EXPECT_EQ(TryLockFile(other, FileLockKind::kShared), FileLockResult::kInUse)
      << "the lock stays while a duplicate of the open exists";
  CloseFile(copy);
  EXPECT_EQ(TryLockFile(other, FileLockKind::kShared), FileLockResult::kLocked);
  CloseFile(other);
}

// The unmount command's wait for the mount process to close the container: it ends once the
// holder's open is closed (before or after the wait began), and keeps no lock of its own.
TEST_F(FileLockTest, TheWaitForAnUnlockedFileEndsWithTheHoldersCloseAndKeepsNoLock) {
  EXPECT_TRUE(WaitUntilFileUnlocked(path_)) << "a file nobody holds";
  const int holder = Open(FileLockKind::kExclusive);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(TryLockFile(holder, FileLockKind::kExclusive), FileLockResult::kLocked);
  bool waited = false;
  std::thread waiter([&] { waited = WaitUntilFileUnlocked(path_); });
  CloseFile(holder);
  waiter.join();
  EXPECT_TRUE(waited);
  const int after = Open(FileLockKind::kExclusive);
  ASSERT_GE(after, 0);
  EXPECT_EQ(TryLockFile(after, FileLockKind::kExclusive), FileLockResult::kLocked)
      << "the wait left a lock behind";
  CloseFile(after);
}

TEST_F(FileLockTest, TheWaitRefusesAMissingFileAndALink) {
  const std::string link = path_ + ".link";
  ASSERT_EQ(::symlink(path_.c_str(), link.c_str()), 0);
  const int holder = Open(FileLockKind::kExclusive);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(TryLockFile(holder, FileLockKind::kExclusive), FileLockResult::kLocked);
  // A link is not followed: the locked file behind it is not waited for.
  errno = 0;
  EXPECT_FALSE(WaitUntilFileUnlocked(link));
  EXPECT_EQ(errno, ELOOP);
  errno = 0;
  EXPECT_FALSE(WaitUntilFileUnlocked(path_ + ".missing"));
  EXPECT_EQ(errno, ENOENT);
  CloseFile(holder);
  ::unlink(link.c_str());
}

}  // namespace
