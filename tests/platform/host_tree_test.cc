// Host trees: what the removal and secure-removal steps refuse to do to entries they were not
// meant for (links, existing names), and what they do to the ones they were.
#include "platform/host_tree.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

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

}  // namespace
