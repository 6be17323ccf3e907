// SPDX-License-Identifier: GPL-3.0-or-later
// Device faults in the middle of an operation: a failure is reported, and what reaches the
// device is at worst clusters that no entry owns, never an entry over free clusters or a folder
// without its dot entries.
#include <gtest/gtest.h>

#include "fat/allocation_table.h"
#include "fat/dir_entry.h"
#include "fat/path_ops.h"
#include "tests/fat/engine_helpers.h"
#include "tests/fat/engine_volume.h"
#include "tests/fat/test_partition.h"

namespace {

// A FAT16 volume of 512-byte clusters holding /big, whose chain of 300 clusters crosses a table
// sector end, and /small. Remounted, so that the cache starts empty and every table sector an
// operation needs is read from the device.
class FaultVolume {
 public:
  static constexpr uint32_t kBigClusters = 300;

  explicit FaultVolume(uint32_t pages = 8) : v(16, 1, 2000), pages(pages) {
    ok = EngineWriteFile("/small", PatternBytes(700, 2)) &&
         EngineWriteFile("/big", PatternBytes(kBigClusters * 512, 1));
    freeBefore = CountFreeClusters(v.partition);
    Remount();
    v.device->ResetCounters();
  }
  void Remount() {
    UnmountPartition(v.partition);
    v.partition = MountTestPartition(v.device.get(), pages);
  }
  // Free clusters as the device holds them.
  uint32_t DeviceFreeClusters() {
    Remount();
    return CountFreeClusters(v.partition);
  }

  EngineVolume v;
  uint32_t pages;
  bool ok = false;
  uint32_t freeBefore = 0;
};

struct FreeingCase {
  const char* name;
  int (*run)(FatError& error);
};

// Deleting a file and replacing it by an empty one both free its chain. A table sector that
// cannot be read while the chain is freed must fail the operation with kFatIoError; success means
// that every cluster of the chain is free again.
TEST(DeviceFaults, ReadFaultWhileFreeingAChainIsReported) {
  const FreeingCase cases[] = {
      {"delete", [](FatError& e) { return FatUnlink(e, TestPartition(), "/big"); }},
      {"replace by an empty file",
       [](FatError& e) {
         FatFile file;
         if (FatOpen(e, &file, TestPartition(), "/big", OpenReadWrite | OpenCreate | OpenTruncate) != 0) return -1;
         return FatClose(e, &file);
       }},
  };
  for (const FreeingCase& c : cases) {
    for (uint32_t k = 1;; ++k) {
      SCOPED_TRACE(std::string(c.name) + ", read " + std::to_string(k) + " fails");
      ASSERT_LT(k, 50u);
      FaultVolume f;
      ASSERT_TRUE(f.ok);
      f.v.device->FailRead(k);
      FatError error = 0;
      int result = c.run(error);
      bool fired = f.v.device->reads() >= k;
      f.v.device->Heal();
      if (result == 0) {
        EXPECT_EQ(f.DeviceFreeClusters(), f.freeBefore + FaultVolume::kBigClusters);
      } else {
        // A fault while the path is looked up ends the walk as if the name were missing (2, or
        // 28 when the replacing entry cannot be added); one while the chain is freed gives 5.
        EXPECT_TRUE(error == kFatIoError || error == kFatNotFound || error == kFatNoSpace) << error;
        std::string bytes;
        if (std::string(c.name) != "delete") {
          // Nothing was freed: the file is whole; or it was emptied first.
          ASSERT_TRUE(EngineReadFile("/big", &bytes));
          EXPECT_TRUE(bytes.empty() || bytes == PatternBytes(FaultVolume::kBigClusters * 512, 1));
        }
      }
      std::string small;
      EXPECT_TRUE(EngineReadFile("/small", &small));
      EXPECT_EQ(small, PatternBytes(700, 2));
      if (!fired) break;
    }
  }
}

// A folder made while the k-th read or write fails either exists with "." and ".." naming the
// right clusters, or does not exist and its cluster is free again.
TEST(DeviceFaults, FailedMakeFolderLeavesNoBrokenFolder) {
  for (bool onWrite : {false, true}) {
    for (uint32_t k = 1;; ++k) {
      SCOPED_TRACE(std::string(onWrite ? "write " : "read ") + std::to_string(k) + " fails");
      ASSERT_LT(k, 50u);
      FaultVolume f;
      ASSERT_TRUE(f.ok);
      FatError error = 0;
      if (onWrite) {
        f.v.device->FailWrite(k);
      } else {
        f.v.device->FailRead(k);
      }
      int result = FatMkdir(error, TestPartition(), "/new folder");
      bool fired = onWrite ? f.v.device->writes() >= k : f.v.device->reads() >= k;
      f.v.device->Heal();
      f.Remount();
      FatPartition* p = f.v.partition;
      FatDirEntry folder;
      if (LookupPath(p, &folder, "/new folder")) {
        uint32_t cluster = EntryFirstCluster(&folder);
        FatDirEntry dot;
        ASSERT_TRUE(DirFirstEntry(p, &dot, cluster));
        EXPECT_STREQ(dot.name, ".");
        EXPECT_EQ(EntryFirstCluster(&dot), cluster);
        ASSERT_TRUE(DirNextEntry(p, &dot));
        EXPECT_STREQ(dot.name, "..");
        EXPECT_EQ(EntryFirstCluster(&dot), 0u);
        EXPECT_FALSE(DirNextEntry(p, &dot));
        EXPECT_EQ(CountFreeClusters(p), f.freeBefore - 1);
      } else {
        EXPECT_NE(result, 0) << error;
        EXPECT_EQ(CountFreeClusters(p), f.freeBefore);
      }
      if (!fired) break;
    }
  }
}

// A delete that stops for good at the k-th write (as at a crash) leaves the entry on a chain that
// is still allocated, or no entry: the table is never freed ahead of the folder sector. With a
// cache of 2 pages the freeing evicts dirty pages on the way, so evictions keep the order too.
TEST(DeviceFaults, InterruptedDeleteNeverLeavesAnEntryOnFreeClusters) {
  for (uint32_t pages : {8u, 2u}) {
    for (uint32_t k = 1;; ++k) {
      SCOPED_TRACE(std::to_string(pages) + " pages, write " + std::to_string(k) +
                   " and later fail");
      ASSERT_LT(k, 50u);
      FaultVolume f(pages);
      ASSERT_TRUE(f.ok);
      f.v.device->FailWrite(k, true);
      FatError error = 0;
      FatUnlink(error, TestPartition(), "/big");
      bool fired = f.v.device->writes() >= k;
      f.v.device->Heal();
      // What the device holds: the pages the cache kept back are dropped, as at a crash.
      SectorCache* cache = f.v.partition->cache;
      for (uint32_t i = 0; i < cache->pageCount; ++i) cache->slot(i)->dirty = 0;
      f.Remount();
      FatPartition* p = f.v.partition;
      FatDirEntry big;
      if (LookupPath(p, &big, "/big")) {
        uint32_t c = EntryFirstCluster(&big);
        for (uint32_t i = 0; i < FaultVolume::kBigClusters; ++i) {
          uint32_t next = FatGet(p, c);
          ASSERT_NE(next, 0u) << "cluster " << c << " of a live entry is free";
          c = next;
        }
      }
      if (!fired) break;
    }
  }
}

}  // namespace
