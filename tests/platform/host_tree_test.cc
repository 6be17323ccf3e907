// SPDX-License-Identifier: GPL-3.0-or-later
// Host trees: what the removal and secure-removal steps refuse to do to entries they were not
// meant for (links, existing names, other mounts), and what they do to the ones they were; which
// programs hold files open below a folder.
#include "platform/host_tree.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/host_open_files.h"
#include "platform/host_output.h"

namespace {

namespace fs = std::filesystem;

class HostTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vl-tree-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  fs::path dir_;
};

TEST_F(HostTreeTest, LinksAndExistingNamesAreNeverFollowedOrReplaced) {
  const fs::path outside = dir_ / "outside";
  fs::create_directory(outside);
  std::ofstream(outside / "keep.txt") << "outside bytes";
  const fs::path tree = dir_ / "tree";
  fs::create_directories(tree / "sub");
  std::ofstream(tree / "sub/a.txt") << "aaaa";
  fs::create_directory_symlink(outside, tree / "to-outside");
  fs::create_symlink(outside / "keep.txt", tree / "file-link");

  // Overwriting goes through no link; renaming replaces nothing.
  errno = 0;
  EXPECT_FALSE(OverwriteHostFileWithZeros((tree / "file-link").string()));
  EXPECT_EQ(errno, ELOOP);
  EXPECT_FALSE(RenameHostEntryNoReplace((tree / "sub/a.txt").string(), (tree / "file-link").string()));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(Read(tree / "sub/a.txt"), "aaaa");

  // A private folder is never made over a link, even to a folder of this user.
  EXPECT_FALSE(CreatePrivateFolder((tree / "to-outside").string()));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_TRUE(CreatePrivateFolder((dir_ / "private").string()));
  EXPECT_EQ(fs::status(dir_ / "private").permissions() & fs::perms::all, fs::perms::owner_all);

  EXPECT_TRUE(OverwriteHostFileWithZeros((tree / "sub/a.txt").string()));
  EXPECT_EQ(Read(tree / "sub/a.txt"), std::string(4, '\0'));

  RemoveHostTree(tree.string());
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_EQ(Read(outside / "keep.txt"), "outside bytes") << "links are removed, not followed";
}

// The kernel's own answer: /proc is another mount than /, and entries of one folder share its
// mount.
// The walk down to the window's mount folder: each step makes a private folder or takes this
// user's own, and refuses a link and a file placed there.
TEST_F(HostTreeTest, PrivateFoldersAreMadeOrTakenAndLinksRefused) {
  fs::create_directory(dir_ / "target");
  fs::create_directory_symlink(dir_ / "target", dir_ / "link");
  std::ofstream(dir_ / "file") << "x";
  fs::create_directory(dir_ / "existing");
  struct Case {
    const char* name;
    int error;  // 0: opened
  };
  const Case cases[] = {{"new", 0}, {"existing", 0}, {"link", ENOTDIR}, {"file", ENOTDIR}};
  const int parent = OpenHostFolder(dir_.string());
  ASSERT_GE(parent, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errno = 0;
    const int fd = OpenPrivateFolderAt(parent, c.name);
    if (c.error == 0) {
      ASSERT_GE(fd, 0) << std::strerror(errno);
      ::close(fd);
    } else {
      EXPECT_EQ(fd, -1);
      EXPECT_EQ(errno, c.error);
    }
  }
  ::close(parent);
  EXPECT_EQ(fs::status(dir_ / "new").permissions(), fs::perms::owner_all);
  EXPECT_TRUE(fs::is_empty(dir_ / "target")) << "nothing was made through the link";
  errno = 0;
  EXPECT_EQ(OpenHostFolder((dir_ / "file").string()), -1);
  EXPECT_EQ(errno, ENOTDIR);
}

TEST(HostMountOfTest, TellsMountsApart) {
  HostMountId root, proc, folder, file;
  ASSERT_TRUE(HostMountOf("/", &root));
  ASSERT_TRUE(HostMountOf("/proc", &proc));
  EXPECT_NE(root, proc);
  const fs::path dir = fs::temp_directory_path();
  ASSERT_TRUE(HostMountOf(dir.string(), &folder));
  const fs::path inside = dir / ("vl-mount-of-" + std::to_string(::getpid()));
  std::ofstream(inside) << "x";
  ASSERT_TRUE(HostMountOf(inside.string(), &file));
  EXPECT_EQ(file, folder);
  fs::remove(inside);
  errno = 0;
  EXPECT_FALSE(HostMountOf(inside.string(), &file));
  EXPECT_EQ(errno, ENOENT);
}

// A tree holding three mount points as the probe reports them: a folder of another file system
// (with a file in it), a file bound from elsewhere on the same device, and a dead mount. The
// removal takes everything else, keeps those with the folders above them, and names them; the
// search for them names the same ones and removes nothing.
TEST_F(HostTreeTest, RemovalStopsAtEveryOtherMount) {
  const fs::path tree = dir_ / "tree";
  fs::create_directories(tree / "holder/mounted");
  fs::create_directories(tree / "plain/deeper");
  fs::create_directory(tree / "dead");
  std::ofstream(tree / "holder/mounted/inside.txt") << "the volume's own";
  std::ofstream(tree / "holder/beside.txt") << "b";
  std::ofstream(tree / "bound.txt") << "another file's bytes";
  std::ofstream(tree / "plain/deeper/a.txt") << "a";
  std::ofstream(tree / "copy.txt") << "c";
  const std::string mounted = (tree / "holder/mounted").string();
  const std::string bound = (tree / "bound.txt").string();
  const std::string dead = (tree / "dead").string();
  std::vector<std::string> probed;
  const HostMountProbe probe = [&](const std::string& path, HostMountId* mount) {
    probed.push_back(path);
    if (path == dead) {
      errno = ENOTCONN;
      return false;
    }
    if (!HostMountOf(path, mount)) return false;
    if (path == mounted) mount->device += 1;
    if (path == bound) mount->mount += 1;
    return true;
  };
  auto sorted = [](std::vector<std::string> paths) {
    std::sort(paths.begin(), paths.end());
    return paths;
  };
  const std::vector<std::string> expected = sorted({mounted, bound, dead});

  EXPECT_EQ(sorted(ForeignMountsBelow(tree.string(), probe)), expected);
  EXPECT_TRUE(fs::exists(tree / "copy.txt"));
  EXPECT_EQ(std::count(probed.begin(), probed.end(), mounted + "/inside.txt"), 0)
      << "a mount point is never entered";

  probed.clear();
  EXPECT_EQ(sorted(RemoveHostTree(tree.string(), probe)), expected);
  EXPECT_EQ(std::count(probed.begin(), probed.end(), mounted + "/inside.txt"), 0);
  EXPECT_EQ(Read(tree / "holder/mounted/inside.txt"), "the volume's own");
  EXPECT_EQ(Read(tree / "bound.txt"), "another file's bytes");
  EXPECT_TRUE(fs::is_directory(tree / "dead"));
  for (const char* gone : {"copy.txt", "plain", "holder/beside.txt"})
    EXPECT_FALSE(fs::exists(tree / gone)) << gone;

  // Without mounts below, the whole tree goes and nothing is named.
  fs::create_directories(dir_ / "clean/sub");
  std::ofstream(dir_ / "clean/sub/x") << "x";
  EXPECT_TRUE(RemoveHostTree((dir_ / "clean").string()).empty());
  EXPECT_FALSE(fs::exists(dir_ / "clean"));
  EXPECT_TRUE(RemoveHostTree((dir_ / "missing").string()).empty());
}

// The descriptors that name files below a folder, this process's own among them, and none of a
// sibling folder whose name merely starts alike.
TEST_F(HostTreeTest, FilesOpenBelowAFolderNameTheirProgram) {
  fs::create_directories(dir_ / "mnt/sub");
  fs::create_directories(dir_ / "mnt2");
  std::ofstream(dir_ / "mnt/sub/open.txt") << "o";
  std::ofstream(dir_ / "mnt2/beside.txt") << "b";
  const int inside = ::open((dir_ / "mnt/sub/open.txt").c_str(), O_RDONLY | O_CLOEXEC);
  const int beside = ::open((dir_ / "mnt2/beside.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(inside, 0);
  ASSERT_GE(beside, 0);
  std::string program;
  std::getline(std::ifstream("/proc/self/comm"), program);

  const std::vector<HostOpenFile> open = HostFilesOpenBelow((dir_ / "mnt").string());
  ::close(inside);
  ::close(beside);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].path, (dir_ / "mnt/sub/open.txt").string());
  EXPECT_EQ(open[0].pid, ::getpid());
  EXPECT_EQ(open[0].program, program);
  EXPECT_TRUE(HostFilesOpenBelow((dir_ / "mnt").string()).empty()) << "once closed";
}

}  // namespace
