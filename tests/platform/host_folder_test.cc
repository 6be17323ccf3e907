// SPDX-License-Identifier: GPL-3.0-or-later
// Host paths as the platform layer sees them: what a path is with and without following a link,
// what a folder lists, how a path splits into folder and name, and an owned descriptor.
#include "platform/host_folder.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/host_file.h"
#include "platform/host_output.h"
#include "platform/stop_request.h"
#include "platform/unique_fd.h"

namespace {

class HostFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "vl-host-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string dir_;
};

TEST_F(HostFolderTest, InspectAndListWithAndWithoutLinks) {
  std::ofstream(dir_ + "/file") << "12345";
  ASSERT_EQ(::mkdir((dir_ + "/sub").c_str(), 0700), 0);
  ASSERT_EQ(::symlink("sub", (dir_ + "/link").c_str()), 0);
  std::ofstream(dir_ + "/.hidden") << "";

  HostPathInfo info;
  ASSERT_TRUE(InspectHostPath(dir_ + "/file", &info));
  EXPECT_TRUE(info.regularFile);
  EXPECT_FALSE(info.folder);
  EXPECT_EQ(info.size, 5u);
  EXPECT_TRUE(IsHostFolder(dir_ + "/link")) << "links are followed";
  ASSERT_TRUE(InspectHostPath(dir_ + "/link", &info, HostLinks::kKeep));
  EXPECT_FALSE(info.folder);
  EXPECT_FALSE(info.regularFile);
  errno = 0;
  EXPECT_FALSE(InspectHostPath(dir_ + "/missing", &info));
  EXPECT_EQ(errno, ENOENT);

  std::vector<std::string> names;
  ASSERT_TRUE(ListHostFolder(dir_, names));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "file", "link", "sub"}));
  EXPECT_FALSE(ListHostFolder(dir_ + "/file", names));
  EXPECT_EQ(errno, ENOTDIR);

  const UniqueFd fd(OpenFileForReading(dir_ + "/file"));
  ASSERT_TRUE(fd.valid());
  ASSERT_TRUE(InspectOpenFile(fd.get(), &info));
  EXPECT_EQ(info.size, 5u);
}

TEST_F(HostFolderTest, NewPrivateFilesNeverOpenAnExistingName) {
  const std::string path = dir_ + "/new";
  UniqueFd fd(CreateNewPrivateFile(path));
  ASSERT_TRUE(fd.valid());
  struct stat st;
  ASSERT_EQ(::fstat(fd.get(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(CreateNewPrivateFile(path), -1);
  EXPECT_EQ(errno, EEXIST);
  ASSERT_EQ(::symlink("nowhere", (dir_ + "/dangling").c_str()), 0);
  EXPECT_EQ(CreateNewPrivateFile(dir_ + "/dangling"), -1) << "a link is never followed";
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/nowhere"));

  std::string unique = dir_ + "/part-";
  fd.reset(CreateUniquePrivateFile(unique));
  ASSERT_TRUE(fd.valid());
  EXPECT_EQ(unique.size(), dir_.size() + 6 + 6);
  ASSERT_TRUE(RenameHostFile(unique, path));
  EXPECT_FALSE(std::filesystem::exists(unique));
  EXPECT_TRUE(RemoveHostFile(path));
  EXPECT_FALSE(RemoveHostFile(path));
}

TEST(HostPathTest, SplitIntoFolderAndName) {
  const struct {
    const char* path;
    const char* folder;
    const char* name;
  } cases[] = {
      {"image.img", ".", "image.img"},
      {"/image.img", "/", "image.img"},
      {"a/b/c.img", "a/b", "c.img"},
      {"/a/", "/a", ""},
      {"", ".", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string folder, name;
    SplitHostPath(c.path, &folder, &name);
    EXPECT_EQ(folder, c.folder);
    EXPECT_EQ(name, c.name);
  }
}

TEST(UniqueFdTest, ClosesOnceAndHandsOver) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  ::close(pipeFds[1]);
  UniqueFd first(pipeFds[0]);
  UniqueFd second(std::move(first));
  EXPECT_FALSE(first.valid());
  EXPECT_EQ(second.get(), pipeFds[0]);
  second.reset();
  EXPECT_EQ(::fcntl(pipeFds[0], F_GETFD), -1) << "closed by reset";
  EXPECT_EQ(errno, EBADF);
}

}  // namespace

namespace {

// A requested stop ends a whole write before its next write call and a read that a signal
// interrupted; without one, both run to their end.
TEST(StoppableTransfers, StopEndsWriteAllAndReadSome) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const UniqueFd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
  ClearStopRequest();
  ASSERT_TRUE(WriteAll(writeEnd.get(), "abc", 3));
  char buffer[8];
  EXPECT_EQ(ReadSome(readEnd.get(), buffer, sizeof buffer), 3);
  RequestStop();
  errno = 0;
  EXPECT_FALSE(WriteAll(writeEnd.get(), "def", 3));
  EXPECT_EQ(errno, EINTR);
  ClearStopRequest();
  ASSERT_TRUE(WriteAll(writeEnd.get(), "g", 1));
  EXPECT_EQ(ReadSome(readEnd.get(), buffer, sizeof buffer), 1) << "nothing of the stopped write";
  EXPECT_EQ(buffer[0], 'g');
}

}  // namespace
