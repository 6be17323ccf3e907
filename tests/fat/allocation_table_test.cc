// SPDX-License-Identifier: GPL-3.0-or-later
// Table entries of all three widths, chains, allocation with its moving hint, mirrored copies and
// a truthful FAT32 FSInfo.
#include "fat/allocation_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "fat/le_bytes.h"
#include "fat/mount.h"
#include "tests/fat/synthetic_volume.h"
#include "tests/support/fat_images.h"
#include "tests/support/fault_device.h"
#include "tests/support/sparse_device.h"
#include "volume/plain_device.h"

namespace {

class Volume {
 public:
  explicit Volume(const Geometry& g) : geometry(g), device(g.totalSectors()) {
    FormatSynthetic(&device, g);
    partition = MountPartition(&device, 8);
  }
  ~Volume() { UnmountPartition(partition); }
  // Raw bytes of table copy `copy` at byte `offset` (after a flush).
  uint8_t TableByte(uint32_t copy, uint32_t offset) {
    FlushSectorCache(partition->cache);
    uint8_t sector[512];
    ReadSectors(&device, geometry.reserved + copy * geometry.sectorsPerFat() + offset / 512, 1,
                sector);
    return sector[offset % 512];
  }
  Geometry geometry;
  SparseDevice device;
  FatPartition* partition;
};

Geometry Small(int bits, uint32_t clusters) {
  Geometry g;
  g.bits = bits;
  g.clusters = clusters;
  if (bits == 32) g.reserved = 32;
  return g;
}

TEST(AllocationTable, Fat12EntryAcrossASectorEnd) {
  Volume v(Small(12, 1000));
  FatPartition* p = v.partition;
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(FatSet(p, 340, 0x123));
  ASSERT_TRUE(FatSet(p, 342, 0x456));
  ASSERT_TRUE(FatSet(p, 341, 0xABC));  // bytes 511 of table sector 0 and 0 of sector 1
  EXPECT_EQ(FatGet(p, 341), 0xABCu);
  EXPECT_EQ(FatGet(p, 340), 0x123u);
  EXPECT_EQ(FatGet(p, 342), 0x456u);
  for (uint32_t copy = 0; copy < 2; ++copy) {
    EXPECT_EQ(v.TableByte(copy, 511) >> 4, 0xC) << copy;
    EXPECT_EQ(v.TableByte(copy, 512), 0xAB) << copy;
    EXPECT_EQ(v.TableByte(copy, 511) & 0x0F, 0x1) << copy;  // from entry 340
  }
  // A fresh mount reads the same from the device.
  FlushSectorCache(p->cache);
  FatPartition* again = MountPartition(&v.device, 8);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(FatGet(again, 341), 0xABCu);
  UnmountPartition(again);
}

TEST(AllocationTable, EndMarksOfEveryWidth) {
  struct Case {
    const char* name;
    int bits;
    uint32_t clusters;
    uint32_t storedEnd;  // what writing EndOfChain stores
    uint32_t badMark;    // reads as EndOfChain
    uint32_t lastLink;   // largest value that still reads as a successor
  } cases[] = {
      {"FAT12", 12, 1000, 0xFFF, 0xFF7, 0xFF6},
      {"FAT16", 16, 5000, 0xFFFF, 0xFFF7, 0xFFF6},
      {"FAT32", 32, 70000, 0x0FFFFFFF, 0x0FFFFFF7, 0x0FFFFFF6},
  };
  for (const Case& c : cases) {
    Volume v(Small(c.bits, c.clusters));
    FatPartition* p = v.partition;
    ASSERT_NE(p, nullptr) << c.name;
    ASSERT_TRUE(FatSet(p, 10, EndOfChain));
    uint32_t offset = c.bits == 12 ? 15 : 10 * c.bits / 8;
    uint32_t stored = v.TableByte(0, offset) | (v.TableByte(0, offset + 1) << 8);
    if (c.bits == 32)
      stored |= (v.TableByte(0, offset + 2) << 16) | (v.TableByte(0, offset + 3) << 24);
    if (c.bits == 12) stored &= 0xFFF;
    EXPECT_EQ(stored, c.storedEnd) << c.name;
    EXPECT_EQ(FatGet(p, 10), EndOfChain) << c.name;
    ASSERT_TRUE(FatSet(p, 10, c.badMark));
    EXPECT_EQ(FatGet(p, 10), EndOfChain) << c.name << " bad mark";
    ASSERT_TRUE(FatSet(p, 10, c.lastLink));
    EXPECT_EQ(FatGet(p, 10), c.lastLink) << c.name;
  }
  // FAT32: any of the upper four bits set reads as an end mark, even over a valid cluster number.
  Volume v(Small(32, 70000));
  ASSERT_TRUE(FatSet(v.partition, 10, 0x80000005));
  EXPECT_EQ(FatGet(v.partition, 10), EndOfChain);
}

TEST(AllocationTable, HintWrapsAroundAndAFullVolumeYieldsNothing) {
  Volume v(Small(16, 5000));
  FatPartition* p = v.partition;
  const uint32_t last = p->clusterCount + 1;
  for (uint32_t c = 3; c <= last; ++c) ASSERT_TRUE(FatSet(p, c, EndOfChain));
  p->nextFreeHint = last;
  EXPECT_EQ(FatLinkNext(p, 0), 2u);  // wraps to the only free cluster
  EXPECT_EQ(p->nextFreeHint, 2u);
  EXPECT_EQ(FatLinkNext(p, 0), 0u);  // now full
  EXPECT_EQ(p->nextFreeHint, p->clusterCount + 2);
  EXPECT_EQ(FatExtendChain(p, 0), 0u);
  ASSERT_TRUE(FatFreeChain(p, 4000));
  EXPECT_EQ(p->nextFreeHint, 4000u);
  EXPECT_EQ(FatLinkNext(p, 0), 4000u);
}

TEST(AllocationTable, FreeingMovesTheHintBackOnly) {
  struct Case {
    uint32_t chainStart;
    uint32_t hintBefore;
    uint32_t hintAfter;
  } cases[] = {{100, 500, 100}, {600, 500, 500}};
  for (const Case& c : cases) {
    Volume v(Small(16, 5000));
    FatPartition* p = v.partition;
    ASSERT_TRUE(FatSet(p, c.chainStart, c.chainStart + 1));
    ASSERT_TRUE(FatSet(p, c.chainStart + 1, EndOfChain));
    p->nextFreeHint = c.hintBefore;
    ASSERT_TRUE(FatFreeChain(p, c.chainStart));
    EXPECT_EQ(p->nextFreeHint, c.hintAfter) << c.chainStart;
    EXPECT_EQ(FatGet(p, c.chainStart), 0u);
    EXPECT_EQ(FatGet(p, c.chainStart + 1), 0u);
  }
}

TEST(AllocationTable, ChainsGrowAndEnd) {
  Volume v(Small(12, 1000));
  FatPartition* p = v.partition;
  uint32_t a = FatLinkNext(p, 0);
  uint32_t b = FatLinkNext(p, a);
  EXPECT_EQ(a, 2u);
  EXPECT_EQ(b, 3u);
  EXPECT_EQ(FatLinkNext(p, a), b);  // an existing successor: nothing allocated
  EXPECT_EQ(p->nextFreeHint, 3u);
  EXPECT_EQ(FatLastCluster(p, a), b);
  EXPECT_EQ(FatLastCluster(p, b), b);
  // The last valid cluster can be allocated, linked and freed.
  const uint32_t last = p->clusterCount + 1;
  p->nextFreeHint = last;
  EXPECT_EQ(FatLinkNext(p, b), last);
  EXPECT_EQ(FatGet(p, b), last);
  EXPECT_EQ(FatLastCluster(p, a), last);
  EXPECT_FALSE(FatSet(p, last + 1, 0));
  EXPECT_FALSE(FatSet(p, 1, 0));
  EXPECT_FALSE(FatFreeChain(p, last + 1));
  EXPECT_EQ(FatLinkNext(p, last + 1), 0u);
  EXPECT_TRUE(FatFreeChain(p, a));
  EXPECT_EQ(FatGet(p, last), 0u);
}

TEST(AllocationTable, ExtendedClusterReadsAsZeroEvenIfCachedBefore) {
  Geometry g = Small(16, 5000);
  g.sectorsPerCluster = 4;
  Volume v(g);
  FatPartition* p = v.partition;
  uint32_t first = ClusterFirstSector(p, 2);
  std::vector<uint8_t> junk(4 * 512, 0x5A);
  WriteSectors(&v.device, first, 4, junk.data());
  uint8_t dirty[16];
  std::memset(dirty, 0xA5, sizeof dirty);
  ASSERT_TRUE(CacheWrite(p->cache, dirty, first + 1, 0, 16));  // a dirty cached copy
  uint8_t clean;
  ASSERT_TRUE(CacheRead(p->cache, &clean, first + 2, 0, 1));  // a clean cached copy
  ASSERT_EQ(FatExtendChain(p, 0), 2u);
  for (uint32_t s = 0; s < 4; ++s) {
    uint8_t via[512];
    ASSERT_TRUE(CacheRead(p->cache, via, first + s, 0, 512));
    EXPECT_EQ(std::count(via, via + 512, 0), 512) << "sector " << s;
  }
  ASSERT_TRUE(FlushSectorCache(p->cache));
  std::vector<uint8_t> device(4 * 512);
  ReadSectors(&v.device, first, 4, device.data());
  EXPECT_EQ(std::count(device.begin(), device.end(), 0), 4 * 512);
}

TEST(AllocationTable, AFailedZeroFillAllocatesNothing) {
  Volume v(Small(16, 5000));
  FaultDevice faulty(&v.device);
  FatPartition* p = MountPartition(&faulty, 8);
  ASSERT_NE(p, nullptr);
  uint32_t a = FatLinkNext(p, 0);
  faulty.FailWrite(1);
  EXPECT_EQ(FatExtendChain(p, a), 0u);
  EXPECT_EQ(FatGet(p, a), EndOfChain);
  EXPECT_EQ(FatGet(p, a + 1), 0u);
  UnmountPartition(p);
}

TEST(AllocationTable, EveryCopyStaysInStep) {
  struct Case {
    const char* name;
    int bits;
    uint32_t clusters;
    uint8_t flags;
    bool copyOneChanges;
    bool copyZeroChanges;
  } cases[] = {
      {"FAT12", 12, 1000, 0, true, true},
      {"FAT16", 16, 5000, 0, true, true},
      {"FAT32 mirrored", 32, 70000, 0x00, true, true},
      {"FAT32 only table 1 active", 32, 70000, 0x81, true, false},
  };
  for (const Case& c : cases) {
    Geometry g = Small(c.bits, c.clusters);
    g.extendedFlags = c.flags;
    Volume v(g);
    ASSERT_NE(v.partition, nullptr) << c.name;
    ASSERT_TRUE(FatSet(v.partition, 100, 0x77));
    uint32_t offset = c.bits == 12 ? 150 : 100 * c.bits / 8;
    EXPECT_EQ(v.TableByte(0, offset) == 0x77, c.copyZeroChanges) << c.name;
    EXPECT_EQ(v.TableByte(1, offset) == 0x77, c.copyOneChanges) << c.name;
    EXPECT_EQ(FatGet(v.partition, 100), 0x77u) << c.name;
  }
}

TEST(AllocationTable, UnreadableTableSectorReadsAsEndOfChain) {
  Volume v(Small(16, 5000));
  FaultDevice faulty(&v.device);
  FatPartition* p = MountPartition(&faulty, 8);
  ASSERT_NE(p, nullptr);
  faulty.FailRead(1, true);
  EXPECT_EQ(FatGet(p, 50), EndOfChain);
  EXPECT_EQ(FatLinkNext(p, 0), 0u);  // no cluster whose entry could not be read
  faulty.Heal();
  EXPECT_EQ(FatLinkNext(p, 0), 2u);
  UnmountPartition(p);
}

TEST(AllocationTable, CountingInRunsMatchesEntryByEntry) {
  for (int bits : {12, 16, 32}) {
    Volume v(Small(bits, bits == 12 ? 4000 : bits == 16 ? 30000 : 70000));
    FatPartition* p = v.partition;
    std::mt19937 random(bits);
    for (int i = 0; i < 3000; ++i) {
      uint32_t c = 2 + random() % p->clusterCount;
      FatSet(p, c, random() % 2 ? EndOfChain : c);
    }
    // Some of these changes are still only in the cache.
    uint32_t expected = 0;
    for (uint32_t c = 2; c <= p->clusterCount + 1; ++c) expected += FatGet(p, c) == 0;
    EXPECT_EQ(CountFreeClusters(p), expected) << bits;
    EXPECT_EQ(p->liveFreeClusters, expected) << bits;
  }
}

TEST(AllocationTable, CountingSurvivesAFailedRun) {
  Volume v(Small(16, 30000));
  for (uint32_t c = 100; c < 9000; c += 3) FatSet(v.partition, c, EndOfChain);
  FlushSectorCache(v.partition->cache);
  uint32_t expected = CountFreeClusters(v.partition);
  FaultDevice faulty(&v.device);
  faulty.FailRead(3);  // boot sector twice, then the first run of the table
  FatPartition* p = MountPartition(&faulty, 8);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->freeClusters, expected);
  EXPECT_GT(faulty.reads(), 100u);  // the failed run was redone entry by entry
  UnmountPartition(p);
}

TEST(AllocationTable, Fat32FsInfoStaysTrue) {
  FatImageFile image(32, 68000, 1);
  ASSERT_TRUE(image.ok()) << image.error();
  MemoryDevice device(LoadImage(image.path()));
  FatPartition* p = MountPartition(&device, 8);
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->fsInfoSector, 0u);
  uint32_t a = FatLinkNext(p, 0);
  FatLinkNext(p, a);
  FatLinkNext(p, 0);
  ASSERT_TRUE(CommitChanges(p));
  uint8_t info[512];
  ReadSectors(&device, p->fsInfoSector, 1, info);
  EXPECT_EQ(Load32(info + 488), CountFreeClusters(p));
  EXPECT_EQ(Load32(info + 488), p->freeClusters - 3);
  EXPECT_EQ(Load32(info + 492), p->nextFreeHint);
  // Freeing is counted as well; with the chains gone the volume is as mkfs.fat left it.
  ASSERT_TRUE(FatFreeChain(p, a));
  ASSERT_TRUE(FatFreeChain(p, a + 2));
  ASSERT_TRUE(CommitChanges(p));
  ReadSectors(&device, p->fsInfoSector, 1, info);
  EXPECT_EQ(Load32(info + 488), p->freeClusters);
  UnmountPartition(p);
  ASSERT_TRUE(StoreImage(image.path(), device.image()));
  ToolResult fsck = image.Check();
  EXPECT_EQ(fsck.status, 0) << fsck.output;
  EXPECT_EQ(fsck.output.find("Free cluster summary"), std::string::npos) << fsck.output;
}

TEST(AllocationTable, ChainWalksEndOnCycles) {
  Volume v(Small(16, 5000));
  FatPartition* p = v.partition;
  FatSet(p, 10, 11);
  FatSet(p, 11, 12);
  FatSet(p, 12, 10);
  uint32_t last = FatLastCluster(p, 10);  // must return at all
  EXPECT_TRUE(last >= 10 && last <= 12);
  EXPECT_TRUE(FatFreeChain(p, 10));
  EXPECT_EQ(FatGet(p, 10) | FatGet(p, 11) | FatGet(p, 12), 0u);
}

}  // namespace
