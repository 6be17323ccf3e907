// SPDX-License-Identifier: GPL-3.0-or-later
// New file systems from the formatter, refereed by the standard tools: fsck.fat finds them clean,
// mtools copies a file in and out, fsck.fat stays content; the type and cluster size are the
// usual ones for the size, and an asked-for type that does not fit is refused.
// The devices start out full of random bytes, as a new container's data area is.
#include "fat/format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "fat/mount.h"
#include "tests/support/fat_images.h"
#include "volume/plain_device.h"

namespace {

// `length` bytes of a random 64 KiB block over and over: no sector the formatter leaves alone
// reads as zeros.
std::vector<uint8_t> RandomBytes(size_t length, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> block(65536);
  for (uint8_t& b : block) b = static_cast<uint8_t>(random() | 1);
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; i += block.size())
    std::copy_n(block.begin(), std::min(block.size(), length - i), bytes.begin() + i);
  return bytes;
}

TEST(FatFormatTest, NewFileSystemsPassFsckAndMtools) {
  const struct {
    const char* name;
    uint64_t sectors;
    int asked;
    int bits;
    uint32_t sectorsPerCluster;
  } cases[] = {
      {"1 MiB", 2048, 0, 12, 1},
      {"8 MiB", 16384, 0, 16, 2},
      {"40 MiB", 81920, 0, 16, 4},
      {"40 MiB as FAT32", 81920, 32, 32, 1},
      {"600 MiB", 1228800, 0, 32, 8},
      {"16 MiB as FAT12", 32768, 12, 12, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryDevice device(RandomBytes(c.sectors * 512, static_cast<uint32_t>(c.sectors)));
    FatFormatOptions options;
    options.fatBits = c.asked;
    options.label = "fresh";
    FatLayout layout;
    std::string error;
    ASSERT_TRUE(FormatFat(&device, c.sectors, options, &layout, &error)) << error;
    EXPECT_EQ(layout.fatBits, c.bits);
    EXPECT_EQ(layout.sectorsPerCluster, c.sectorsPerCluster);
    // Our own engine mounts it.
    FatPartition* partition = MountPartition(&device, 8);
    ASSERT_NE(partition, nullptr);
    UnmountPartition(partition);
    const std::string image = ScratchPath("vl_format_");
    ASSERT_TRUE(StoreImage(image, device.image()));
    ToolResult check = RunTool({"fsck.fat", "-n", image});
    EXPECT_EQ(check.status, 0) << check.output;
    ToolResult info = RunTool({"minfo", "-i", image, "::"});
    EXPECT_NE(info.output.find("FRESH"), std::string::npos) << info.output;
    const std::string file = ScratchPath("vl_format_file_");
    const std::string bytes(70000, 'x');
    ASSERT_TRUE(StoreImage(file, std::vector<uint8_t>(bytes.begin(), bytes.end())));
    ToolResult copy = RunTool({"mcopy", "-i", image, file, "::/data.bin"});
    EXPECT_EQ(copy.status, 0) << copy.output;
    ToolResult back = RunTool({"mtype", "-i", image, "::/data.bin"}, false);
    EXPECT_EQ(back.output, bytes);
    check = RunTool({"fsck.fat", "-n", image});
    EXPECT_EQ(check.status, 0) << check.output;
    std::remove(image.c_str());
    std::remove(file.c_str());
  }
}

TEST(FatFormatTest, TypesThatDoNotFitAreRefused) {
  const struct {
    uint64_t sectors;
    int asked;
  } cases[] = {{2048, 16}, {2048, 32}, {16, 0}, {4194304, 12}};
  for (const auto& c : cases) {
    FatFormatOptions options;
    options.fatBits = c.asked;
    FatLayout layout;
    std::string error;
    EXPECT_FALSE(PlanFatLayout(c.sectors, options, &layout, &error)) << c.sectors << " " << c.asked;
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
