// SPDX-License-Identifier: GPL-3.0-or-later
// A FAT file system made by mkfs.fat, spanned over a smaller and then a larger volume in place:
// fsck.fat finds it clean each time, mtools reads the files put there before, and the clusters
// it gains are free even where the tables held stale entries. Spans past the tables' room, over
// clusters in use or of no FAT volume at all are refused, naming the largest span that fits.
#include "fat/volume_span.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "fat/boot_sector.h"
#include "fat/le_bytes.h"
#include "tests/support/fat_images.h"
#include "volume/plain_device.h"

namespace {

uint64_t TotalSectors(const std::vector<uint8_t>& image) {
  const uint16_t small = Load16(image.data() + kBootTotalSectors16);
  return small != 0 ? small : Load32(image.data() + kBootTotalSectors32);
}

// Writes the device's first `sectors` sectors to a scratch file and has fsck.fat and mtools
// look at it; `file` must read back.
void Referee(MemoryDevice& device, uint64_t sectors, const std::string& file) {
  const std::string path = ScratchPath("vl-span") + ".img";
  std::vector<uint8_t> bytes(device.image().begin(), device.image().begin() + sectors * 512);
  ASSERT_TRUE(StoreImage(path, bytes));
  ToolResult check = RunTool({"fsck.fat", "-n", path});
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_EQ(check.output.find("differ"), std::string::npos) << check.output;
  EXPECT_EQ(check.output.find("Free cluster"), std::string::npos) << check.output;
  ToolResult read = RunTool({"mtype", "-i", path, "::/keep.txt"}, false);
  EXPECT_EQ(read.output, file);
  EXPECT_EQ(TotalSectors(bytes), sectors);
  std::remove(path.c_str());
}

TEST(FatVolumeSpanTest, ShrinkAndGrowInPlacePassTheReferees) {
  const struct {
    const char* name;
    int bits;
    uint32_t whole;  // the sectors mkfs.fat formats (the tables' room)
    uint32_t part;   // the span in between
    uint32_t spc;
  } cases[] = {
      {"FAT12", 12, 8192, 4100, 4},
      {"FAT16", 16, 48000, 40000, 4},
      {"FAT32", 32, 140000, 100000, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FatImageFile made(c.bits, c.whole, c.spc, "SPAN");
    ASSERT_TRUE(made.ok()) << made.error();
    const std::string file(3000, 'k');
    ASSERT_TRUE(made.PutFile("/keep.txt", file));
    MemoryDevice device(LoadImage(made.path()));
    std::string error;
    ASSERT_EQ(SpanFatVolume(&device, c.part, nullptr, &error), 0) << error;
    Referee(device, c.part, file);
    // Stale entries past the shrunk end (as an image's tables may hold) turn free on the grow.
    const uint32_t reserved = Load16(device.image().data() + kBootReservedSectors);
    uint8_t* table = device.image().data() + uint64_t{reserved} * 512;
    const uint64_t tail = c.bits == 12 ? (c.part / c.spc) * 3 / 2 : (c.part / c.spc) * c.bits / 8;
    table[tail + 2] = 0x77;
    ASSERT_EQ(SpanFatVolume(&device, c.whole, nullptr, &error), 0) << error;
    Referee(device, c.whole, file);
  }
}

TEST(FatVolumeSpanTest, SpansThatDoNotFitAreRefused) {
  FatImageFile made(16, 48000, 4, "SPAN");
  ASSERT_TRUE(made.ok()) << made.error();
  ASSERT_TRUE(made.PutFile("/keep.txt", std::string(600000, 'k')));
  MemoryDevice device(LoadImage(made.path()));
  device.image().resize(uint64_t{96000} * 512);
  const std::vector<uint8_t> before = device.image();
  std::string error;
  uint64_t most = 0;
  // Past the tables' room: the largest span that fits is named, and spans exactly.
  EXPECT_EQ(SpanFatVolume(&device, 60000, &most, &error), -EINVAL);
  EXPECT_NE(error.find("at most"), std::string::npos) << error;
  EXPECT_GE(most, 48000u);
  EXPECT_LT(most, 60000u);
  EXPECT_EQ(device.image(), before);
  EXPECT_EQ(SpanFatVolume(&device, most + 1, nullptr, &error), -EINVAL);
  EXPECT_EQ(SpanFatVolume(&device, most, nullptr, &error), 0) << error;
  Referee(device, most, std::string(600000, 'k'));
  // Over clusters in use: the file's 600 KB lie in the first 1200 or so sectors of the data.
  device.image() = before;
  EXPECT_EQ(SpanFatVolume(&device, 1000, &most, &error), -EINVAL);
  EXPECT_EQ(device.image(), before);
  // No FAT boot sector at all.
  MemoryDevice zeros(std::vector<uint8_t>(1 << 20, 0));
  EXPECT_EQ(SpanFatVolume(&zeros, 2048, &most, &error), -EINVAL);
  EXPECT_EQ(most, 0u);
  EXPECT_EQ(error, "The image holds no FAT file system.");
}

}  // namespace
