// SPDX-License-Identifier: GPL-3.0-or-later
// exFAT containers end to end through the built vaultlens-cli: made by its "encrypt" from an
// image that mkfs.exfat made and exfat-fuse filled, changed with ls, get, put, mv, rm, mkdir and
// through "mount", then decrypted and refereed by fsck.exfat and exfat-fuse.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "exfat/le_fields.h"
#include "tests/cli/cli_support.h"
#include "tests/exfat/exfat_images.h"

namespace {

// Runs the command line tool on an LRW container with an exFAT volume and checks the outcome with
// independent exFAT tools. SetUp fills an image from model_ and encrypts it; a test then changes
// the container by commands or through a mount and makes the same change in model_.
// ExpectToolsAgree decrypts the container and compares its tree with model_, so a change missing
// from either side fails the test. The lost cluster test builds a smaller container of its own and
// leaves the model aside.
class CliExfatTest : public CliScratchTest {
 protected:
  void SetUp() override {
    // The base goes first, since dir_ is used on the next line.
    CliScratchTest::SetUp();
    container_ = dir_ + "/x.tc";
    ExfatImageFile image(64ull << 20, 4096, "EXFATBOX");
    ASSERT_TRUE(image.ok()) << image.error();
    // A key ending in a slash with nullopt is a folder; a string is a file's content, so the empty
    // string stands for an empty file and not for a folder. The 300001 bytes of big.bin fill 73
    // clusters of 4096 and part of a 74th.
    model_ = {{"/docs/", std::nullopt},
              {"/docs/ébène noire/", std::nullopt},
              {"/docs/ébène noire/leaf.txt", std::string("bottom\n")},
              {"/docs/readme.txt", std::string("from exfat-fuse")},
              {"/日本語のファイル名.txt", ExfatPattern(777, 4)},
              {"/big.bin", ExfatPattern(300001, 5)},
              {"/empty.dat", std::string()}};
    std::string why;
    ASSERT_TRUE(image.Fill(model_, &why)) << why;
    CliRun r = RunCli(With("encrypt", {"--format", "tc-lrw", image.path(), container_}));
    ASSERT_EQ(r.status, 0) << Describe(r);
  }
  void TearDown() override {
    // Still true only if a test stopped between its mount and its unmount. The mount has to go
    // before the base's TearDown, so a failed unmount falls back to a lazy one.
    if (mounted_) {
      CliRun r = RunCli({"unmount", mount_});
      if (r.status != 0) RunTool({"fusermount3", "-u", "-z", mount_});
    }
    CliScratchTest::TearDown();
  }
  // Decrypts the container: fsck.exfat finds nothing and exfat-fuse shows the model.
  void ExpectToolsAgree() {
    const std::string plain = dir_ + "/plain.img";
    std::remove(plain.c_str());
    CliRun r = RunCli(With("decrypt", {container_, plain}));
    ASSERT_EQ(r.status, 0) << Describe(r);
    ToolResult check = CheckExfat(plain);
    EXPECT_EQ(check.status, 0) << check.output;
    ExfatModel got;
    std::string why;
    ASSERT_TRUE(ReadExfatTree(plain, &got, &why)) << why;
    for (const auto& [path, content] : model_) {
      auto it = got.find(path);
      EXPECT_TRUE(it != got.end() && it->second == content) << path;
    }
    // The loop above finds what is missing or differs; the equal count then rules out extra
    // entries, such as an old name that survived a move.
    EXPECT_EQ(got.size(), model_.size());
  }
  std::string container_;
  std::string mount_;
  bool mounted_ = false;
  ExfatModel model_;
};

TEST_F(CliExfatTest, InfoLsGetPutAndTheToolsAgree) {
  CliRun r = RunCli(With("info", {container_}));
  ASSERT_EQ(r.status, 0) << Describe(r);
  EXPECT_NE(r.out.find("Filesystem: exFAT\nLabel: EXFATBOX\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Cluster size: 4096 bytes\n"), std::string::npos) << r.out;

  r = RunCli(With("ls", {"-R", container_}));
  ASSERT_EQ(r.status, 0) << Describe(r);
  for (const char* name :
       {"docs/", "ébène noire/", "leaf.txt", "readme.txt", "日本語のファイル名.txt", "big.bin"}) {
    EXPECT_NE(r.out.find(name), std::string::npos) << name << " in\n" << r.out;
  }

  const std::string back = dir_ + "/back";
  ASSERT_EQ(::mkdir(back.c_str(), 0700), 0);
  r = RunCli(With("get", {container_, "/docs", "/big.bin", back}));
  ASSERT_EQ(r.status, 0) << Describe(r);
  EXPECT_TRUE(Slurp(back + "/big.bin") == *model_["/big.bin"]);
  EXPECT_EQ(Slurp(back + "/docs/ébène noire/leaf.txt"), "bottom\n");

  const std::string host = dir_ + "/host";
  ASSERT_EQ(::mkdir(host.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((host + "/tree").c_str(), 0700), 0);
  // 3145851 bytes: 768 full clusters and 123 bytes in one more.
  std::string large = ExfatPattern(3 * 1048576 + 123, 9);
  Spit(host + "/large.bin", large);
  Spit(host + "/tree/leaf two.txt", "leaf two");
  r = RunCli(With("put", {container_, host + "/large.bin", host + "/tree", "/docs"}));
  ASSERT_EQ(r.status, 0) << Describe(r);
  model_["/docs/large.bin"] = large;
  model_["/docs/tree/"] = std::nullopt;
  model_["/docs/tree/leaf two.txt"] = std::string("leaf two");
  ASSERT_EQ(RunCli(With("mkdir", {container_, "/made"})).status, 0);
  model_["/made/"] = std::nullopt;
  // /made exists by now, so the file moves into it and keeps its name.
  r = RunCli(With("mv", {container_, "/docs/readme.txt", "/made"}));
  ASSERT_EQ(r.status, 0) << Describe(r);
  // Copied before the erase: after it, operator[] would insert an empty entry, which the model
  // reads as a folder.
  model_["/made/readme.txt"] = model_["/docs/readme.txt"];
  model_.erase("/docs/readme.txt");
  // exFAT compares names without regard to case, so the new name matches the file's own entry. The
  // move must still go through and store the new spelling, because the model's keys are
  // case-sensitive.
  r = RunCli(With("mv", {container_, "/empty.dat", "/EMPTY.DAT"}));
  ASSERT_EQ(r.status, 0) << Describe(r);
  model_["/EMPTY.DAT"] = std::string();
  model_.erase("/empty.dat");
  r = RunCli(With("rm", {container_, "/big.bin"}));
  ASSERT_EQ(r.status, 0) << Describe(r);
  model_.erase("/big.bin");
  r = RunCli(With("cat", {container_, "/made/readme.txt"}));
  EXPECT_EQ(r.out, "from exfat-fuse");
  ExpectToolsAgree();
}

TEST_F(CliExfatTest, MountShowsTheTreeAndTakesChanges) {
  mount_ = dir_ + "/mnt";
  ASSERT_EQ(::mkdir(mount_.c_str(), 0700), 0);
  CliRun r = RunCli(With("mount", {container_, mount_}));
  ASSERT_EQ(r.status, 0) << Describe(r);
  // Set before the next assertion, so that TearDown unmounts if one of them ends the test early.
  mounted_ = true;
  for (const auto& [path, content] : model_) {
    struct stat st;
    // Folder paths keep their trailing slash, and with it stat succeeds only on a directory.
    ASSERT_EQ(::stat((mount_ + path).c_str(), &st), 0) << path;
    if (content) EXPECT_EQ(Slurp(mount_ + path), *content) << path;
  }
  std::string written = ExfatPattern(200000, 11);
  Spit(mount_ + "/docs/written through the mount.bin", written);
  model_["/docs/written through the mount.bin"] = written;
  ASSERT_EQ(
      ::rename((mount_ + "/日本語のファイル名.txt").c_str(), (mount_ + "/docs/moved.txt").c_str()),
      0);
  model_["/docs/moved.txt"] = model_["/日本語のファイル名.txt"];
  model_.erase("/日本語のファイル名.txt");
  ASSERT_EQ(::mkdir((mount_ + "/new folder").c_str(), 0700), 0);
  model_["/new folder/"] = std::nullopt;
  // Unmounted before the comparison, so that decrypt reads a container no mount is still changing.
  r = RunCli({"unmount", mount_});
  ASSERT_EQ(r.status, 0) << Describe(r);
  mounted_ = false;
  ExpectToolsAgree();
}

// "check" of an exFAT container: a cluster marked in use in the bitmap that no entry reaches is
// found, and "check --repair --yes" frees it; fsck.exfat is content with the result.
TEST_F(CliExfatTest, CheckFindsAndRepairsALostCluster) {
  ExfatImageFile image(8ull << 20, 4096);
  ASSERT_TRUE(image.ok()) << image.error();
  std::string why;
  ASSERT_TRUE(image.Fill({{"/a.txt", std::string("kept")}}, &why)) << why;
  std::vector<uint8_t> bytes = LoadImage(image.path());
  // From the exFAT boot sector: the cluster heap's first sector, the number of clusters and,
  // below, the sectors per cluster as a power of two.
  const uint32_t heap = exfat::Get32(&bytes[88]), count = exfat::Get32(&bytes[92]);
  const uint32_t shift = bytes[109];
  // Clusters are numbered from 2, so cluster 2 lies at the heap's start. With 4096-byte clusters
  // the shift is 3, and cluster 5 begins (5 - 2) * 8 = 24 sectors into the heap. The 64-bit
  // operand keeps the byte offset from overflowing.
  auto clusterByte = [&](uint32_t c) { return (heap + (uint64_t{c - 2} << shift)) * 512; };
  const uint64_t root = clusterByte(exfat::Get32(&bytes[96]));
  // Valid numbers run from 2 to count + 1, so this is the fourth cluster from the end.
  const uint32_t lost = count - 2;  // near the end: free after mkfs.exfat
  // Bit 0 of the bitmap's first byte belongs to cluster 2; cluster 13 has index 11, which is byte
  // 1, mask 8.
  const uint8_t bit = static_cast<uint8_t>(1u << ((lost - 2) % 8));
  uint64_t bitmapByte = 0;
  // Walks the root's first cluster in 32-byte entries until the allocation bitmap's entry, type
  // 0x81, gives the bitmap's first cluster. Zero means not found, which the assertion below
  // catches.
  for (uint64_t e = root; e < root + 4096 && bitmapByte == 0; e += 32) {
    if (bytes[e] == 0x81) bitmapByte = clusterByte(exfat::Get32(&bytes[e + 20])) + (lost - 2) / 8;
  }
  ASSERT_NE(bitmapByte, 0u);
  // The bit has to be clear beforehand, or setting it would create no lost cluster.
  ASSERT_EQ(bytes[bitmapByte] & bit, 0);
  bytes[bitmapByte] |= bit;
  ASSERT_TRUE(StoreImage(image.path(), bytes));
  const std::string container = dir_ + "/lost.tc";
  CliRun r = RunCli(With("encrypt", {"--format", "tc-lrw", image.path(), container}));
  ASSERT_EQ(r.status, 0) << Describe(r);
  auto check = [&](std::vector<std::string> extra) {
    std::vector<std::string> rest = {"--format", "tc-lrw"};
    rest.insert(rest.end(), extra.begin(), extra.end());
    rest.push_back(container);
    return RunCli(With("check", rest));
  };
  r = check({});
  // A plain check reports the problem through status 1 and repairs nothing, so the next run finds
  // the same line again.
  EXPECT_EQ(r.status, 1) << Describe(r);
  EXPECT_EQ(r.out, "/: 1 clusters are in use but no entry reaches them\n");
  r = check({"--repair", "--yes"});
  EXPECT_EQ(r.status, 0) << Describe(r);
  EXPECT_EQ(r.out,
            "/: 1 clusters are in use but no entry reaches them\n"
            "freed 1 lost clusters\n");
  // A separate run reads the container anew, which shows that the repair was stored. The one
  // folder counted is the root.
  r = check({});
  EXPECT_EQ(r.status, 0) << Describe(r);
  EXPECT_EQ(r.out, "clean: 1 files, 1 folders\n");
  const std::string plain = dir_ + "/lost.img";
  r = RunCli(With("decrypt", {"--format", "tc-lrw", container, plain}));
  ASSERT_EQ(r.status, 0) << Describe(r);
  std::vector<uint8_t> after = LoadImage(plain);
  // Equal sizes let bitmapByte, worked out on the original image, address the same byte here.
  ASSERT_EQ(after.size(), bytes.size());
  EXPECT_EQ(after[bitmapByte] & bit, 0);
  ToolResult fsck = CheckExfat(plain);
  EXPECT_EQ(fsck.status, 0) << fsck.output;
}

}  // namespace
