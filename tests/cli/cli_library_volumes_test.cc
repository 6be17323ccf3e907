// SPDX-License-Identifier: GPL-3.0-or-later
// NTFS and ext4 volumes through the built vaultlens-cli: containers made by its own "encrypt"
// from mkntfs and mke2fs -d images, worked on with info, put, ls, get, mv, rm and a FUSE mount,
// and refereed after "decrypt" by ntfsfix/ntfscat and e2fsck/debugfs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"
#include "tests/fs/library_images.h"
#include "tests/support/fat_images.h"
#include "tests/support/test_bytes.h"

namespace {

using library_images::ExtImage;
using library_images::NtfsImage;

constexpr uint64_t kImageBytes = 48 << 20;

struct VolumeCase {
  const char* label;
  const char* kind;  // as info names it
  // Makes the image (with /from tool.txt in it); returns its path, or "" (with a failure).
  std::function<std::unique_ptr<library_images::ImageFile>()> make;
  // The referee on a decrypted image: consistent, and `path` reads as `bytes`.
  std::function<void(const std::string& image, const std::string& path, const std::string& bytes)> check;
};

const std::string kToolText = "written by the format's own tools\n";

const VolumeCase kCases[] = {
    {"NTFS", "NTFS",
     [] {
       return std::unique_ptr<library_images::ImageFile>(
           new NtfsImage(kImageBytes, {{"/from tool.txt", kToolText}}));
     },
     [](const std::string& image, const std::string& path, const std::string& bytes) {
       ToolResult fix = RunTool({"ntfsfix", "-n", image});
       EXPECT_EQ(fix.status, 0) << fix.output;
       ToolResult cat = RunTool({"ntfscat", "-f", image, path}, false);
       EXPECT_EQ(cat.status, 0);
       EXPECT_TRUE(cat.output == bytes) << path << " differs in ntfscat";
     }},
    {"ext4", "ext4",
     [] {
       return std::unique_ptr<library_images::ImageFile>(
           new ExtImage("ext4", {}, kImageBytes, {{"/from tool.txt", kToolText}}));
     },
     [](const std::string& image, const std::string& path, const std::string& bytes) {
       ToolResult fsck = RunTool({"e2fsck", "-fn", image});
       EXPECT_EQ(fsck.status, 0) << fsck.output;
       library_images::ScratchFolder out("vl-dump");
       ToolResult dump = RunTool({"debugfs", "-R", "dump \"" + path + "\" " + out.path() + "/f", image});
       EXPECT_TRUE(Slurp(out.path() + "/f") == bytes) << path << " differs in debugfs\n" << dump.output;
     }},
};

class CliLibraryVolumeTest : public CliScratchTest {};

TEST_F(CliLibraryVolumeTest, EveryCommandWorksAndTheRefereeAgrees) {
  for (const VolumeCase& v : kCases) {
    SCOPED_TRACE(v.label);
    std::unique_ptr<library_images::ImageFile> image = v.make();
    ASSERT_TRUE(image->ok()) << image->error();
    const std::string c = dir_ + "/" + v.label + ".tc";
    CliRun r = RunCli(With("encrypt", {"--format", "vc", "--pim", "1", image->path(), c}));
    ASSERT_EQ(r.status, 0) << Describe(r);
    auto with = [&](const std::string& command, std::vector<std::string> rest) {
      rest.insert(rest.begin(), {"--pim", "1"});
      return With(command, rest);
    };

    r = RunCli(with("info", {c}));
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_NE(r.out.find(std::string("Filesystem: ") + v.kind + "\n"), std::string::npos) << r.out;

    // A host tree with a 5 MiB file and names of several scripts goes in.
    const std::string host = dir_ + "/host-" + v.label;
    ASSERT_EQ(::mkdir(host.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((host + "/tree").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((host + "/tree/ébène 五").c_str(), 0700), 0);
    const std::string big = PatternBytes(5 * 1048576 + 123, 3);
    Spit(host + "/tree/big.bin", big);
    Spit(host + "/tree/ébène 五/leaf.txt", "leaf");
    r = RunCli(with("put", {c, host + "/tree", "/"}));
    ASSERT_EQ(r.status, 0) << Describe(r);
    r = RunCli(with("mv", {c, "/from tool.txt", "/tree/renamed.txt"}));
    ASSERT_EQ(r.status, 0) << Describe(r);
    r = RunCli(with("ls", {"-R", c}));
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_NE(r.out.find("renamed.txt"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ébène 五/"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("from tool.txt"), std::string::npos) << r.out;

    const std::string out = dir_ + "/out-" + v.label;
    ASSERT_EQ(::mkdir(out.c_str(), 0700), 0);
    r = RunCli(with("get", {c, "/tree", out}));
    ASSERT_EQ(r.status, 0) << Describe(r);
    EXPECT_TRUE(Slurp(out + "/tree/big.bin") == big);
    EXPECT_EQ(Slurp(out + "/tree/ébène 五/leaf.txt"), "leaf");
    EXPECT_EQ(Slurp(out + "/tree/renamed.txt"), kToolText);

    // Through the mount: a file written with ordinary calls.
    const std::string mount = dir_ + "/mnt-" + v.label;
    ASSERT_EQ(::mkdir(mount.c_str(), 0700), 0);
    r = RunCli(with("mount", {c, mount}));
    ASSERT_EQ(r.status, 0) << Describe(r);
    const std::string mounted = PatternBytes(200000, 9);
    Spit(mount + "/through the mount.bin", mounted);
    EXPECT_TRUE(Slurp(mount + "/tree/big.bin") == big);
    r = RunCli({"unmount", mount});
    ASSERT_EQ(r.status, 0) << Describe(r);

    r = RunCli(with("rm", {c, "/tree/big.bin"}));
    ASSERT_EQ(r.status, 0) << Describe(r);

    const std::string plain = dir_ + "/" + v.label + ".img";
    r = RunCli(with("decrypt", {c, plain}));
    ASSERT_EQ(r.status, 0) << Describe(r);
    v.check(plain, "/tree/ébène 五/leaf.txt", "leaf");
    v.check(plain, "/through the mount.bin", mounted);
    v.check(plain, "/tree/renamed.txt", kToolText);
  }
}

}  // namespace
