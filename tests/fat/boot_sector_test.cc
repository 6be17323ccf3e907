// SPDX-License-Identifier: GPL-3.0-or-later
// The named boot-sector offsets against boot sectors that mkfs.fat writes with known parameters.
#include "fat/boot_sector.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fat/le_bytes.h"
#include "tests/support/fat_images.h"

namespace {

struct FormatCase {
  const char* name;
  int bits;
  uint32_t sectors;
  uint32_t sectorsPerCluster;
  uint32_t reserved;
  uint32_t rootEntries;  // 0 on FAT32
};

const FormatCase kFormatCases[] = {
    {"fat12", 12, 2880, 2, 3, 224},
    {"fat16", 16, 40960, 4, 6, 512},
    {"fat32", 32, 140000, 1, 40, 0},
};

TEST(BootSector, NamedFieldsReadWhatMkfsWrote) {
  for (const FormatCase& c : kFormatCases) {
    SCOPED_TRACE(c.name);
    const std::string path = ScratchPath("vl-boot") + ".img";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{c.sectors} * 512), 0);
    ::close(fd);
    // -a: no alignment, so the reserved area keeps the size asked for.
    // clang-format off
    std::vector<std::string> argv = {
        "mkfs.fat", "-a", "-F", std::to_string(c.bits), "-S", "512", "-s",
        std::to_string(c.sectorsPerCluster), "-R", std::to_string(c.reserved), "-f", "2", "-i",
        "1A2B3C4D", "-n", "NAMED", "-M", "0xF8"};
    // clang-format on
    if (c.rootEntries != 0) {
      argv.push_back("-r");
      argv.push_back(std::to_string(c.rootEntries));
    }
    argv.push_back(path);
    const ToolResult made = RunTool(argv);
    ASSERT_EQ(made.status, 0) << made.output;
    const std::vector<uint8_t> image = LoadImage(path);
    ::unlink(path.c_str());
    ASSERT_GE(image.size(), 512u);
    const uint8_t* boot = image.data();

    EXPECT_EQ(std::string(boot + kBootOemName, boot + kBootOemName + kBootOemNameLength),
              "mkfs.fat");
    EXPECT_EQ(Load16(boot + kBootBytesPerSector), 512u);
    EXPECT_EQ(boot[kBootSectorsPerCluster], c.sectorsPerCluster);
    EXPECT_EQ(Load16(boot + kBootReservedSectors), c.reserved);
    EXPECT_EQ(boot[kBootFatCount], 2u);
    EXPECT_EQ(Load16(boot + kBootRootEntries), c.rootEntries);
    EXPECT_EQ(boot[kBootMedia], 0xF8u);
    const uint32_t total = Load16(boot + kBootTotalSectors16) != 0
                               ? Load16(boot + kBootTotalSectors16)
                               : Load32(boot + kBootTotalSectors32);
    EXPECT_EQ(total, c.sectors);
    EXPECT_EQ(boot[kBootSignature], 0x55u);
    EXPECT_EQ(boot[kBootSignature + 1], 0xAAu);

    const bool fat32 = c.bits == 32;
    EXPECT_EQ(Load16(boot + kBootSectorsPerFat16) == 0, fat32);
    if (fat32) {
      EXPECT_GT(Load32(boot + kBootSectorsPerFat32), 0u);
      EXPECT_EQ(Load32(boot + kBootRootCluster), 2u);
      EXPECT_EQ(Load16(boot + kBootFsInfoSector), 1u);
      EXPECT_EQ(Load16(boot + kBootBackupSector), 6u);
    }
    const uint8_t* record = boot + (fat32 ? kExtendedRecord32 : kExtendedRecord16);
    EXPECT_EQ(record[kExtendedSignature], kExtendedRecordMark);
    EXPECT_EQ(Load32(record + kExtendedSerial), 0x1A2B3C4Du);
    EXPECT_EQ(std::string(record + kExtendedLabel, record + kExtendedLabel + kExtendedLabelLength),
              "NAMED      ");
    EXPECT_EQ(std::string(record + kExtendedFsType, record + kExtendedFsType + 8),
              "FAT" + std::to_string(c.bits) + "   ");
  }
}

}  // namespace
