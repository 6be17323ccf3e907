// SPDX-License-Identifier: GPL-3.0-or-later
// The write-back sector cache: replacement rule, bounds, flushing, device failures, and the
// range operations that keep direct transfers coherent.
#include "fat/sector_cache.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "tests/support/fault_device.h"
#include "volume/plain_device.h"

namespace {

struct CacheFixture {
  explicit CacheFixture(uint32_t pages) : memory(std::vector<uint8_t>(64 * 512)), device(&memory) {
    for (uint32_t s = 0; s < 64; ++s) {
      std::fill_n(memory.image().begin() + s * 512, 512, static_cast<uint8_t>(s));
    }
    cache = CreateSectorCache(&device, pages);
  }
  ~CacheFixture() { DestroySectorCache(cache); }
  void Touch(uint32_t sector, int times = 1) {
    uint8_t b;
    for (int i = 0; i < times; ++i) ASSERT_TRUE(CacheRead(cache, &b, sector, 0, 1));
  }
  uint8_t DeviceByte(uint32_t sector, uint32_t offset) {
    return memory.image()[sector * 512 + offset];
  }
  MemoryDevice memory;
  FaultDevice device;
  SectorCache* cache;
};

TEST(SectorCache, PageCountHasAFloorOfTwoAndNoCeiling) {
  for (uint32_t asked : {0u, 1u, 2u, 8u, 64u}) {
    CacheFixture f(asked);
    ASSERT_NE(f.cache, nullptr);
    EXPECT_EQ(f.cache->pageCount, asked < 2 ? 2u : asked);
    for (uint32_t i = 0; i < f.cache->pageCount; ++i) {
      EXPECT_EQ(f.cache->slot(i)->sector, -1);
      EXPECT_EQ(f.cache->slot(i)->useCount, 0u);
      EXPECT_EQ(f.cache->slot(i)->dirty, 0);
    }
  }
}

TEST(SectorCache, AccessPastTheSectorEndIsRefusedWithoutFetching) {
  CacheFixture f(8);
  uint8_t buffer[16] = {};
  EXPECT_FALSE(CacheRead(f.cache, buffer, 3, 500, 13));
  EXPECT_FALSE(CacheWrite(f.cache, buffer, 3, 500, 13));
  EXPECT_FALSE(CacheEraseWrite(f.cache, buffer, 3, 512, 1));
  EXPECT_EQ(f.device.reads(), 0u);
  EXPECT_TRUE(CacheRead(f.cache, buffer, 3, 499, 13));
  EXPECT_TRUE(CacheRead(f.cache, buffer, 4, 512, 0));  // length 0 still fetches
  EXPECT_EQ(f.device.reads(), 2u);
}

TEST(SectorCache, ReplacementRule) {
  {
    SCOPED_TRACE("smallest use count, first of equals");
    CacheFixture f(4);
    f.Touch(10, 2), f.Touch(11, 1), f.Touch(12, 1), f.Touch(13, 3);
    // Slots fill from the last empty one: 10 -> 3, 11 -> 2, 12 -> 1, 13 -> 0; counts by slot
    // are 3, 1, 1, 2, so the second page (sector 12) goes.
    f.Touch(14);
    EXPECT_EQ(f.cache->slot(1)->sector, 14);
    EXPECT_EQ(f.cache->slot(1)->useCount, 2u);  // inherits the old count plus one
  }
  {
    SCOPED_TRACE("the later of two empty pages");
    CacheFixture f(4);
    f.Touch(10), f.Touch(11);
    EXPECT_EQ(f.cache->slot(3)->sector, 10);
    EXPECT_EQ(f.cache->slot(2)->sector, 11);
    f.Touch(12);
    EXPECT_EQ(f.cache->slot(1)->sector, 12);
    EXPECT_EQ(f.cache->slot(0)->sector, -1);
  }
  {
    SCOPED_TRACE("a page that was busy keeps its count");
    CacheFixture f(2);
    f.Touch(10, 5);  // slot 1, count 5
    f.Touch(11);     // slot 0, count 1
    f.Touch(12);     // replaces slot 0, count 2
    f.Touch(13);     // slot 0 again (2 < 5), count 3
    EXPECT_EQ(f.cache->slot(1)->sector, 10);
    EXPECT_EQ(f.cache->slot(0)->sector, 13);
  }
}

TEST(SectorCache, FlushKeepsPagesAndResetsCounts) {
  CacheFixture f(4);
  uint8_t value = 0xEE;
  ASSERT_TRUE(CacheWrite(f.cache, &value, 5, 7, 1));
  f.Touch(6, 3);
  EXPECT_EQ(f.DeviceByte(5, 7), 5);  // still only in the cache
  ASSERT_TRUE(FlushSectorCache(f.cache));
  EXPECT_EQ(f.DeviceByte(5, 7), 0xEE);
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(f.cache->slot(i)->useCount, 0u);
    EXPECT_EQ(f.cache->slot(i)->dirty, 0);
  }
  uint32_t reads = f.device.reads();
  f.Touch(5), f.Touch(6);
  EXPECT_EQ(f.device.reads(), reads);  // hits
}

TEST(SectorCache, EraseWriteZerosTheRestOfTheSector) {
  CacheFixture f(4);
  uint8_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ASSERT_TRUE(CacheEraseWrite(f.cache, ten, 9, 0, 10));
  ASSERT_TRUE(FlushSectorCache(f.cache));
  EXPECT_EQ(f.DeviceByte(9, 9), 10);
  for (uint32_t i = 10; i < 512; ++i) ASSERT_EQ(f.DeviceByte(9, i), 0) << i;
}

TEST(SectorCache, FailedWriteBackStopsTheFlush) {
  CacheFixture f(4);
  uint8_t v = 0x11;
  for (uint32_t s : {20u, 21u, 22u}) ASSERT_TRUE(CacheWrite(f.cache, &v, s, 0, 1));
  // Slots 3, 2, 1 hold sectors 20, 21, 22; the flush runs by slot: 22, 21, 20.
  f.device.FailWrite(2);
  EXPECT_FALSE(FlushSectorCache(f.cache));
  EXPECT_EQ(f.cache->slot(1)->dirty, 0);
  EXPECT_EQ(f.cache->slot(2)->dirty, 1);
  EXPECT_EQ(f.cache->slot(3)->dirty, 1);
  EXPECT_EQ(f.DeviceByte(20, 0), 20);
  EXPECT_TRUE(FlushSectorCache(f.cache));
  EXPECT_EQ(f.DeviceByte(20, 0), 0x11);
  EXPECT_EQ(f.DeviceByte(21, 0), 0x11);
}

TEST(SectorCache, DeviceFailuresFailTheAccess) {
  CacheFixture f(2);
  uint8_t b;
  f.device.FailRead(1);
  EXPECT_FALSE(CacheRead(f.cache, &b, 3, 0, 1));
  EXPECT_EQ(f.cache->slot(1)->sector, -1);  // keeps its previous sector
  // A dirty victim that cannot be written back stays as it was.
  uint8_t v = 0x22;
  ASSERT_TRUE(CacheWrite(f.cache, &v, 3, 0, 1));
  ASSERT_TRUE(CacheWrite(f.cache, &v, 4, 0, 1));
  f.device.FailWrite(1);
  EXPECT_FALSE(CacheRead(f.cache, &b, 5, 0, 1));
  EXPECT_EQ(f.cache->slot(0)->sector + f.cache->slot(1)->sector, 7);
  EXPECT_EQ(f.cache->slot(0)->dirty + f.cache->slot(1)->dirty, 2);
}

// Sector s holds bytes of value s, except that a read of `failing` leaves bytes 0xEE in the
// buffer and fails, as a transfer that breaks off half-way does.
class ScribblingDevice : public SectorDevice {
 public:
  int Read(uint64_t sector, uint64_t count, uint8_t* buffer) override {
    for (uint32_t i = 0; i < count; ++i) {
      const bool fails = sector + i == failing;
      std::fill_n(buffer + i * 512, 512, fails ? 0xEE : static_cast<uint8_t>(sector + i));
      if (fails) return -EIO;
    }
    return 0;
  }
  int Write(uint64_t sector, uint64_t count, const uint8_t* buffer) override {
    for (uint64_t i = 0; i < count; ++i)
      written.push_back({static_cast<uint32_t>(sector + i), buffer[i * 512]});
    return 0;
  }
  int Sync() override { return 0; }
  uint32_t failing = UINT32_MAX;
  std::vector<std::pair<uint32_t, uint8_t>> written;  // sector and its first byte
};

TEST(SectorCache, AFailedFillLeavesThePageEmptyNotLabelledWithItsOldSector) {
  ScribblingDevice device;
  SectorCache* cache = CreateSectorCache(&device, 2);
  uint8_t b = 0;
  ASSERT_TRUE(CacheRead(cache, &b, 10, 0, 1));
  ASSERT_TRUE(CacheRead(cache, &b, 10, 0, 1));
  ASSERT_TRUE(CacheRead(cache, &b, 11, 0, 1));  // the victim of the next miss
  device.failing = 12;
  EXPECT_FALSE(CacheRead(cache, &b, 12, 0, 1));
  int holding11 = 0;
  for (uint32_t i = 0; i < cache->pageCount; ++i) holding11 += cache->slot(i)->sector == 11;
  EXPECT_EQ(holding11, 0);
  // Sector 11 is read again from the device, and a change to it is written with its own bytes.
  ASSERT_TRUE(CacheRead(cache, &b, 11, 5, 1));
  EXPECT_EQ(b, 11);
  const uint8_t v = 0x77;
  ASSERT_TRUE(CacheWrite(cache, &v, 11, 1, 1));
  ASSERT_TRUE(FlushSectorCache(cache));
  ASSERT_EQ(device.written.size(), 1u);
  EXPECT_EQ(device.written[0], (std::pair<uint32_t, uint8_t>{11, 11}));
  DestroySectorCache(cache);
}

TEST(SectorCache, RangeOperationsKeepDirectTransfersCoherent) {
  CacheFixture f(8);
  uint8_t v = 0x33;
  ASSERT_TRUE(CacheWrite(f.cache, &v, 30, 0, 1));
  ASSERT_TRUE(CacheWrite(f.cache, &v, 40, 0, 1));
  // Before a direct read of 28..31 only the dirty copy inside the range reaches the device.
  ASSERT_TRUE(CachePrepareDirectRead(f.cache, 28, 4));
  EXPECT_EQ(f.DeviceByte(30, 0), 0x33);
  EXPECT_EQ(f.DeviceByte(40, 0), 40);
  // Before a direct write of 39..41 the dirty copy of 40 is dropped, not written back later.
  f.Touch(41);
  CachePrepareDirectWrite(f.cache, 39, 3);
  std::vector<uint8_t> direct(3 * 512, 0x77);
  ASSERT_EQ(WriteSectors(&f.memory, 39, 3, direct.data()), 0);
  ASSERT_TRUE(FlushSectorCache(f.cache));
  EXPECT_EQ(f.DeviceByte(40, 0), 0x77);
  uint8_t b;
  ASSERT_TRUE(CacheRead(f.cache, &b, 41, 0, 1));
  EXPECT_EQ(b, 0x77);  // no stale copy of 41 survives either
}

// Sectors 20..29 are table sectors. A flush or an eviction writes the group that goes first
// (folder pages when foldersFirst is set, else table pages) before any page of the other group,
// whatever slots they sit in; the second write fails, so only the first one reaches the device.
TEST(SectorCache, WriteBackOrderBetweenFolderAndTablePages) {
  struct Case {
    const char* label;
    bool foldersFirst;
    bool byEviction;
    uint32_t expectedFirst;  // of table sector 21 and folder sector 40
  } cases[] = {
      {"flush, folders first", true, false, 40},
      {"flush, tables first", false, false, 21},
      {"eviction, folders first", true, true, 40},
      {"eviction, tables first", false, true, 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CacheFixture f(2);
    CacheSetTableRange(f.cache, 20, 10);
    f.cache->foldersFirst = c.foldersFirst;
    // The page that must go second sits in slot 0, where slot order and the eviction rule (the
    // first of equal counts) would take it first.
    uint32_t second = c.expectedFirst == 40 ? 21 : 40;
    uint8_t v = 0x44;
    ASSERT_TRUE(CacheWrite(f.cache, &v, c.expectedFirst, 0, 1));  // slot 1
    ASSERT_TRUE(CacheWrite(f.cache, &v, second, 0, 1));           // slot 0
    f.device.FailWrite(2);
    if (c.byEviction) {
      uint8_t b;
      EXPECT_FALSE(CacheRead(f.cache, &b, 50, 0, 1));
      EXPECT_EQ(f.cache->slot(0)->sector, static_cast<int32_t>(second));  // still the victim
    } else {
      EXPECT_FALSE(FlushSectorCache(f.cache));
    }
    EXPECT_EQ(f.DeviceByte(c.expectedFirst, 0), 0x44);
    EXPECT_EQ(f.DeviceByte(second, 0), second);
    EXPECT_EQ(f.cache->slot(0)->dirty, 1);
    EXPECT_EQ(f.cache->slot(1)->dirty, 0);
  }
}

}  // namespace
