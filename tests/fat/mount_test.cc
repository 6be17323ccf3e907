// SPDX-License-Identifier: GPL-3.0-or-later
// Mounting: OEM name and signature, FAT type by cluster count, geometry formulas, refusal of
// geometry that would reach outside the volume or its tables, the partition registry.
#include "fat/mount.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "fat/allocation_table.h"
#include "fat/boot_sector.h"
#include "fat/path_ops.h"
#include "tests/fat/synthetic_volume.h"
#include "tests/support/fault_device.h"
#include "tests/support/sparse_device.h"

namespace {

// Builds small synthetic FAT volumes from a Geometry, mounts them and compares the fields of the
// resulting partition with values worked out by hand; damaged variants have to come back as a null
// partition. A test fills in a Geometry, Mounted sizes a device for it and formats it, and Mount()
// is a separate step so that sector 0 can be overwritten in between. The destructor unmounts
// before the device member goes away, and it runs with a null partition when the mount was refused
// or not attempted.
struct Mounted {
  explicit Mounted(const Geometry& g, bool format = true) : device(g.totalSectors() + 64) {
    if (format) FormatSynthetic(&device, g);
  }
  FatPartition* Mount() { return partition = MountPartition(&device, 8); }
  ~Mounted() { UnmountPartition(partition); }
  SparseDevice device;
  FatPartition* partition = nullptr;
};

// One boundary case: bits picks the layout the volume is written in, expected is the type the
// mount has to derive from it.
struct TypeCase {
  const char* name;
  uint32_t clusters;
  int bits;
  uint8_t expected;
};

// The type changes at 4085 and at 65525 clusters, so the cases sit on both sides of each limit; an
// off-by-one in either comparison would read the table with the wrong entry width.
TEST(Mount, TypeFollowsTheClusterCount) {
  const TypeCase cases[] = {
      {"4084 clusters", 4084, 12, kFat12},
      {"4085 clusters", 4085, 16, kFat16},
      {"65524 clusters", 65524, 16, kFat16},
      {"65525 clusters", 65525, 32, kFat32},
      // A boot sector laid out for FAT32 is FAT32 whatever its cluster count.
      {"FAT32 layout, 4084 clusters", 4084, 32, kFat32},
      {"FAT32 layout, 65524 clusters", 65524, 32, kFat32},
  };
  for (const TypeCase& c : cases) {
    Geometry g;
    g.clusters = c.clusters;
    g.bits = c.bits;
    Mounted m(g);
    FatPartition* p = m.Mount();
    ASSERT_NE(p, nullptr) << c.name;
    EXPECT_EQ(p->clusterCount, c.clusters) << c.name;
    EXPECT_EQ(p->fatType, c.expected) << c.name;
    // The root folder of a FAT32 volume lives in the data area and takes one cluster, so 65525
    // clusters leave 65524 free. On FAT12 and FAT16 the root has its own sectors and a fresh
    // volume has all clusters free.
    EXPECT_EQ(p->freeClusters, c.clusters - (c.bits == 32 ? 1 : 0)) << c.name;
  }
}

// The layout is reserved sectors, two tables, root folder, data. 512 root entries of 32 bytes fill
// 32 sectors, which is the distance from rootDirStart to firstDataSector.
TEST(Mount, GeometryFromTheBootSector) {
  Geometry g;
  g.clusters = 2000;
  g.sectorsPerCluster = 4;
  g.reserved = 4;
  Mounted m(g);
  FatPartition* p = m.Mount();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->sectorsPerCluster, 4u);
  EXPECT_EQ(p->bytesPerCluster, 2048u);
  EXPECT_EQ(p->fatStart, 4u);
  EXPECT_EQ(p->rootDirStart, 4 + 2 * g.sectorsPerFat());
  EXPECT_EQ(p->firstDataSector, p->rootDirStart + 32);
  EXPECT_EQ(p->rootCluster, 0u);
  EXPECT_EQ(p->currentDir, 0u);
  EXPECT_EQ(p->nextFreeHint, 2u);
  // Numbers 0 and 1 name no data cluster; both map to the start of the fixed root, which is how
  // currentDir 0 stands for the root folder.
  EXPECT_EQ(ClusterFirstSector(p, 0), p->rootDirStart);
  EXPECT_EQ(ClusterFirstSector(p, 1), p->rootDirStart);
  // Data clusters are numbered from 2, so cluster 5 is the fourth: (5 - 2) * 4 sectors = 12 past
  // the start of the data.
  EXPECT_EQ(ClusterFirstSector(p, 5), p->firstDataSector + 12);
}

// A sector holds 16 entries, so 520 entries would need 32.5 sectors; the half sector is dropped
// and the data starts where it does with 512.
TEST(Mount, RootEntriesRoundDown) {
  for (uint16_t entries : {512, 520}) {
    Geometry g;
    g.rootEntries = entries;
    Mounted m(g);
    FatPartition* p = m.Mount();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->firstDataSector - p->rootDirStart, 32u) << entries;
  }
}

// Bit 7 of the flags switches mirroring off, and then the low bits name the active table: 0x81
// gives table 1 alone. With bit 7 clear the number is ignored, so 0x01 still starts at table 0 and
// mirrors.
TEST(Mount, Fat32ActiveTableFromTheExtendedFlags) {
  struct Case {
    uint8_t flags;
    uint32_t table;
    bool mirrored;
  } cases[] = {{0x81, 1, false}, {0x01, 0, true}, {0x00, 0, true}, {0x80, 0, false}};
  for (const Case& c : cases) {
    Geometry g;
    g.clusters = 70000;
    g.bits = 32;
    g.reserved = 32;
    g.extendedFlags = c.flags;
    Mounted m(g);
    FatPartition* p = m.Mount();
    ASSERT_NE(p, nullptr) << int{c.flags};
    EXPECT_EQ(p->fatStart, 32 + c.table * g.sectorsPerFat()) << int{c.flags};
    EXPECT_EQ(p->mirrorFats, c.mirrored) << int{c.flags};
    EXPECT_EQ(p->rootCluster, 2u);
  }
}

// Each case damages one property of a volume that otherwise mounts, so a refusal can be put down
// to that property. With 40 sectors in total, the 32 root sectors and the two tables already run
// past the end; with 60000 sectors at one per cluster, the table made for 3000 clusters is far too
// short.
TEST(Mount, RefusedBootSectors) {
  struct Case {
    const char* name;
    void (*spoil)(std::vector<uint8_t>& boot);
  } cases[] = {
      {"OEM name MSWIN4.1", [](std::vector<uint8_t>& b) { std::memcpy(&b[3], "MSWIN4.1", 8); }},
      {"OEM name mkfs.fat", [](std::vector<uint8_t>& b) { std::memcpy(&b[3], "mkfs.fat", 8); }},
      {"no signature", [](std::vector<uint8_t>& b) { b[511] = 0; }},
      {"cluster size below 512", [](std::vector<uint8_t>& b) { b[13] = 0; }},
      {"256-byte sectors, 1 per cluster", [](std::vector<uint8_t>& b) { Store16(&b[11], 256); }},
      {"no tables", [](std::vector<uint8_t>& b) { b[16] = 0; }},
      {"tables of 0 sectors", [](std::vector<uint8_t>& b) { Store16(&b[22], 0); }},
      {"data start beyond the volume", [](std::vector<uint8_t>& b) { Store16(&b[19], 40); }},
      {"more clusters than the table holds",
       [](std::vector<uint8_t>& b) { Store16(&b[19], 60000), b[13] = 1; }},
  };
  for (const auto& c : cases) {
    Geometry g;
    g.clusters = 3000;
    Mounted m(g);
    std::vector<uint8_t> boot = BootSector(g);
    c.spoil(boot);
    // Replaces sector 0 after formatting and before Mount(), leaving the tables and the root
    // folder as they were.
    WriteSectors(&m.device, 0, 1, boot.data());
    EXPECT_EQ(m.Mount(), nullptr) << c.name;
  }
  // The same boot sector with the OEM name MSDOS5.0 and nothing spoiled mounts.
  Geometry g;
  g.clusters = 3000;
  Mounted m(g);
  EXPECT_NE(m.Mount(), nullptr);
}

// Two tables are numbered 0 and 1, so 0x82 asks for one that does not exist. 70000 clusters carry
// the numbers 2 to 70001, which makes 70002 the first number past the end.
TEST(Mount, RefusedFat32Geometry) {
  struct Case {
    const char* name;
    void (*spoil)(std::vector<uint8_t>& boot);
  } cases[] = {
      {"active table 2 of 2", [](std::vector<uint8_t>& b) { b[40] = 0x82; }},
      {"root cluster 0", [](std::vector<uint8_t>& b) { Store32(&b[44], 0); }},
      {"root cluster past the end", [](std::vector<uint8_t>& b) { Store32(&b[44], 70002); }},
  };
  for (const auto& c : cases) {
    Geometry g;
    g.clusters = 70000;
    g.bits = 32;
    Mounted m(g);
    std::vector<uint8_t> boot = BootSector(g);
    c.spoil(boot);
    WriteSectors(&m.device, 0, 1, boot.data());
    EXPECT_EQ(m.Mount(), nullptr) << c.name;
  }
}

// Sector 0 may hold a partition table instead of a boot sector. An entry marked 0x80 is taken
// ahead of an earlier typed one (200, not 100); without a mark the first entry with a nonzero type
// counts, so the starts 50 and 60 of the untyped entries are passed over for 300.
TEST(Mount, PartitionTableInSectorZero) {
  Geometry g;
  g.clusters = 1000;
  struct Case {
    const char* name;
    uint8_t boot[4];
    uint8_t type[4];
    uint32_t first[4];
    uint32_t expectedStart;
  } cases[] = {
      {"active entry wins", {0, 0x80, 0, 0}, {6, 6, 0, 0}, {100, 200, 0, 0}, 200},
      {"first typed entry", {0, 0, 0, 0}, {0, 0, 6, 1}, {50, 60, 300, 400}, 300},
      {"no entry: sector 0", {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    // The 1024 extra sectors leave room for the volume at its highest start, 300.
    SparseDevice device(g.totalSectors() + 1024);
    std::vector<uint8_t> mbr(512, 0);
    std::memcpy(&mbr[kBootOemName], "MSDOS5.0", kBootOemNameLength);
    mbr[kBootSignature] = 0x55, mbr[kBootSignature + 1] = 0xAA;
    for (int i = 0; i < 4; ++i) {
      // A table entry is 16 bytes: the active mark at 0, the type at 4 and the first sector as a
      // 32-bit little-endian number at 8.
      uint8_t* entry = &mbr[kBootPartitionTable + 16 * i];
      entry[0] = c.boot[i];
      entry[4] = c.type[i];
      Store32(entry + 8, c.first[i]);
    }
    if (c.expectedStart != 0) {
      // Format at the partition start through a window onto the device.
      struct Window : SectorDevice {
        SectorDevice* inner;
        uint32_t base;
        int Read(uint64_t s, uint64_t n, uint8_t* b) override {
          // Shifts the sector number by base, so sector 0 of the window is the first sector of the
          // partition.
          return ReadSectors(inner, base + s, n, b);
        }
        int Write(uint64_t s, uint64_t n, const uint8_t* b) override {
          return WriteSectors(inner, base + s, n, b);
        }
        int Sync() override { return 0; }
      } window;
      window.inner = &device;
      window.base = c.expectedStart;
      FormatSynthetic(&window, g);
      WriteSectors(&device, 0, 1, mbr.data());
      // Mounts the whole device, not the window, so the start has to come from the table in sector
      // 0.
      FatPartition* p = MountPartition(&device, 8);
      ASSERT_NE(p, nullptr) << c.name;
      // fatStart counts from the start of the device, so it includes the partition start plus the
      // one reserved sector.
      EXPECT_EQ(p->fatStart, c.expectedStart + 1) << c.name;
      EXPECT_EQ(p->clusterCount, 1000u) << c.name;
      UnmountPartition(p);
    } else {
      // Sector 0 is then read as the boot sector itself; this one has no tables and is refused.
      WriteSectors(&device, 0, 1, mbr.data());
      EXPECT_EQ(MountPartition(&device, 8), nullptr) << c.name;
    }
  }
}

// A mount needs at least two reads, and failing either one must give null. The write count shows
// that a failed mount leaves the volume untouched.
TEST(Mount, FailedReadsFailTheMount) {
  Geometry g;
  Mounted m(g);
  for (uint32_t k : {1u, 2u}) {
    FaultDevice faulty(&m.device);
    faulty.FailRead(k);
    EXPECT_EQ(MountPartition(&faulty, 8), nullptr) << "read " << k;
    EXPECT_EQ(faulty.writes(), 0u);
  }
}

// Every engine function works on the partition it is given: two volumes mounted at once keep
// their own folders, and a call without a partition fails instead of reaching another one.
TEST(Mount, TwoPartitionsAtOnceKeepTheirOwnFolders) {
  // Both volumes have the same geometry, so a mix-up between them would show up in the folder
  // names and not as a mount failure.
  Geometry g;
  Mounted a(g), b(g);
  FatPartition* pa = a.Mount();
  FatPartition* pb = b.Mount();
  ASSERT_NE(pa, nullptr);
  ASSERT_NE(pb, nullptr);
  FatError error = 0;
  ASSERT_EQ(FatMkdir(error, pa, "/only-a"), 0);
  ASSERT_EQ(FatMkdir(error, pb, "/only-b"), 0);
  FatDirIterator it;
  for (const auto& [partition, present, absent] :
       {std::tuple{pa, "/only-a", "/only-b"}, std::tuple{pb, "/only-b", "/only-a"}}) {
    ASSERT_NE(FatDirOpen(error, &it, partition, present), nullptr) << present;
    FatDirClose(error, &it);
    EXPECT_EQ(FatDirOpen(error, &it, partition, absent), nullptr) << absent;
    EXPECT_EQ(error, kFatNotFound);
  }
  // The last lookup left kFatNotFound behind; clearing it makes sure the number checked below
  // comes from the call without a partition.
  error = 0;
  EXPECT_EQ(FatMkdir(error, nullptr, "/x"), -1);
  EXPECT_EQ(error, kFatNoPartition);
}

}  // namespace
