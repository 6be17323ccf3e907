#include "platform/file_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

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

}  // namespace
