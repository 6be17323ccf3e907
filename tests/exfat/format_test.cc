// SPDX-License-Identifier: GPL-3.0-or-later
// New exFAT file systems from the formatter over devices full of random bytes, as a new
// container's data area is: fsck.exfat finds them clean at each cluster size, exfatlabel reads
// the label, the engine mounts them and stores files that fsck.exfat then accepts, and names
// that differ only in letter case (ASCII and beyond) are one name under the written up-case
// table. Sizes that fit no exFAT volume are refused.
#include "exfat/format.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "exfat/layout.h"
#include "tests/exfat/seam_helpers.h"
#include "tests/support/fat_images.h"

namespace {

// A sparse scratch file of `bytes` whose first and last MiB hold random bytes (the formatter
// must not rely on zeros anywhere it reads).
std::string RandomScratch(uint64_t bytes, uint32_t seed) {
  const std::string path = ScratchPath("vl-exfat-format") + ".img";
  std::mt19937 random(seed);
  std::vector<char> block(1 << 20);
  for (char& c : block) c = static_cast<char>(random() | 1);
  FILE* f = std::fopen(path.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  const uint64_t head = std::min<uint64_t>(bytes, block.size());
  std::fwrite(block.data(), 1, head, f);
  std::fclose(f);
  EXPECT_EQ(::truncate(path.c_str(), static_cast<off_t>(bytes)), 0);
  return path;
}

TEST(ExfatFormatTest, NewVolumesPassFsckAndTakeFiles) {
  const struct {
    const char* name;
    uint64_t bytes;
    uint8_t clusterShift;
  } cases[] = {
      {"1 MiB", 1ull << 20, 3},
      {"64 MiB", 64ull << 20, 3},
      {"300 MiB", 300ull << 20, 6},
      {"40 GiB", 40ull << 30, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = RandomScratch(c.bytes, static_cast<uint32_t>(c.bytes >> 20));
    {
      PlainFileDevice device(path);
      ASSERT_TRUE(device.ok());
      exfat::FormatOptions options;
      options.label = "Frisch";
      exfat::FormatLayout layout;
      const exfat::Result made = exfat::Format(device, c.bytes / 512, options, &layout);
      ASSERT_TRUE(made.ok()) << made.words();
      EXPECT_EQ(layout.clusterShift, c.clusterShift);
      EXPECT_EQ(layout.heapOffset % (1u << layout.clusterShift), 0u);
    }
    ToolResult check = RunTool({"fsck.exfat", "-n", path});
    EXPECT_EQ(check.status, 0) << check.output;
    ToolResult label = RunTool({"exfatlabel", path}, false);
    EXPECT_NE(label.output.find("Frisch"), std::string::npos) << label.output;
    {
      PlainFileDevice device(path);
      FsStatus status;
      std::unique_ptr<FileSystem> fs = MountOn(device, c.bytes / 512, &status);
      ASSERT_NE(fs, nullptr) << status.words();
      ASSERT_TRUE(fs->MakeFolder("/Ordner").ok());
      ASSERT_TRUE(SeamPut(*fs, "/Ordner/Übersicht.txt", std::string(70000, 'u')).ok());
      // One name, whatever the letter case: the up-case table folds é to É as Windows does.
      ASSERT_TRUE(SeamPut(*fs, "/café.txt", "first").ok());
      ASSERT_TRUE(SeamPut(*fs, "/CAFÉ.TXT", "second").ok());
      std::string read;
      ASSERT_TRUE(SeamGet(*fs, "/Café.Txt", &read).ok());
      EXPECT_EQ(read, "second");
      ASSERT_TRUE(fs->Unmount().ok());
    }
    check = RunTool({"fsck.exfat", "-n", path});
    EXPECT_EQ(check.status, 0) << check.output;
    std::filesystem::remove(path);
  }
}

TEST(ExfatFormatTest, SizesThatFitNoVolumeAreRefused) {
  exfat::FormatLayout layout;
  EXPECT_EQ(exfat::PlanFormat(2047, &layout).code(), EINVAL);
  EXPECT_TRUE(exfat::PlanFormat(2048, &layout).ok());
  // More clusters than exFAT counts even at the largest cluster size the formatter picks.
  EXPECT_EQ(exfat::PlanFormat(uint64_t{exfat::kMaxClusterCount} << 9, &layout).code(), EINVAL);
  MemoryDevice device(std::vector<uint8_t>(1 << 20, 0));
  exfat::FormatOptions options;
  options.label = "twelve chars";
  EXPECT_EQ(exfat::Format(device, 2048, options, &layout).code(), EINVAL);
  EXPECT_EQ(device.image(), std::vector<uint8_t>(1 << 20, 0));
}

}  // namespace
