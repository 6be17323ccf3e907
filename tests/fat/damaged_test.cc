// SPDX-License-Identifier: GPL-3.0-or-later
// Damaged volumes: chains with cycles, cluster numbers out of range, folders cut short. Every
// operation ends, and nothing is read or written outside the volume.
#include <gtest/gtest.h>

#include "fat/dir_entry.h"
#include "fat/file_handle.h"
#include "fat/le_bytes.h"
#include "tests/fat/engine_helpers.h"
#include "tests/fat/engine_volume.h"
#include "tests/fat/folder_fixture.h"
#include "tests/fat/test_partition.h"

namespace {

// Rewrites the short entry of `path` through `edit`.
void EditEntry(FatPartition* p, const char* path, void (*edit)(uint8_t* raw)) {
  FatDirEntry e;
  ASSERT_TRUE(LookupPath(p, &e, path)) << path;
  edit(e.raw);
  CacheWrite(p->cache, e.raw, SlotSector(p, e.shortPos),
             static_cast<uint32_t>(e.shortPos.slot) * 32, 32);
}

uint32_t FirstCluster(FatPartition* p, const char* path) {
  FatDirEntry e;
  EXPECT_TRUE(LookupPath(p, &e, path));
  return EntryFirstCluster(&e);
}

struct Damage {
  const char* label;
  void (*apply)(FatPartition* p);
};

TEST(Damaged, FileChainsEndWithError5) {
  const Damage cases[] = {
      {"cycle back to the first cluster",
       [](FatPartition* p) {
         uint32_t c = FirstCluster(p, "/f");
         FatSet(p, c + 2, c);
         EditEntry(p, "/f", [](uint8_t* raw) { Store32(raw + kEntrySize, 0xFFFFFF00u); });
       }},
      {"cycle within the size",  // read around the loop, the bytes would be wrong
       [](FatPartition* p) { FatSet(p, FirstCluster(p, "/f") + 1, FirstCluster(p, "/f")); }},
      {"successor beyond the last cluster",
       [](FatPartition* p) { FatSet(p, FirstCluster(p, "/f") + 1, p->clusterCount + 50); }},
      {"first cluster beyond the last cluster",
       [](FatPartition* p) {
         EditEntry(p, "/f", [](uint8_t* raw) { Store16(raw + kEntryClusterHigh, 0x0FFF); });
       }},
      {"free entry inside the chain",
       [](FatPartition* p) { FatSet(p, FirstCluster(p, "/f") + 1, 0); }},
      {"size larger than the chain",
       [](FatPartition* p) {
         EditEntry(p, "/f", [](uint8_t* raw) { Store32(raw + kEntrySize, 40000); });
       }},
      {"size without clusters",
       [](FatPartition* p) {
         EditEntry(p, "/f", [](uint8_t* raw) {
           Store16(raw + kEntryClusterHigh, 0);
           Store16(raw + kEntryClusterLow, 0);
         });
       }},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.label);
    EngineVolume v(16, 2, 200);
    ASSERT_TRUE(EngineWriteFile("/f", PatternBytes(5000, 1)));
    d.apply(v.partition);
    FatError error = 0;
    FatFile file;
    ASSERT_EQ(FatOpen(error, &file, TestPartition(), "/f", OpenRead), 0);
    std::vector<uint8_t> buffer(1 << 16);
    uint64_t total = 0;
    for (int i = 0; i < 1000; ++i) {
      int64_t n = FatRead(error, &file, buffer.data(), static_cast<uint32_t>(buffer.size()));
      if (n <= 0) break;
      total += static_cast<uint64_t>(n);
    }
    EXPECT_EQ(error, kFatIoError);
    EXPECT_LE(total, 200u * 1024);
    // Writing over the damaged chain and deleting the file end as well.
    error = 0;
    if (FatOpen(error, &file, TestPartition(), "/f", OpenReadWrite) == 0) {
      std::string data = PatternBytes(300000, 2);
      FatWrite(error, &file, reinterpret_cast<const uint8_t*>(data.data()), 300000);
      FatClose(error, &file);
    }
    FatUnlink(error, TestPartition(), "/f");
    EXPECT_EQ(v.device->outOfRange(), 0u);
  }
}

TEST(Damaged, FolderWalksEnd) {
  const Damage cases[] = {
      {"folder chain that loops onto itself",
       [](FatPartition* p) {
         uint32_t c = FirstCluster(p, "/d");
         FatSet(p, c, c);
         // Every slot of the cluster live: no end marker stops the walk.
         for (uint32_t i = 2; i < 16; ++i) {
           std::vector<uint8_t> s = ShortSlot("LOOP    TXT");
           s[4] = static_cast<uint8_t>('A' + i);
           CacheWrite(p->cache, s.data(), ClusterFirstSector(p, c), i * 32, 32);
         }
       }},
      {"folder chain that leaves the volume",
       [](FatPartition* p) {
         uint32_t c = FirstCluster(p, "/d");
         FatSet(p, c, p->clusterCount + 7);
         std::vector<uint8_t> s = ShortSlot("FULL    TXT");
         for (uint32_t i = 2; i < 16; ++i) {
           CacheWrite(p->cache, s.data(), ClusterFirstSector(p, c), i * 32, 32);
         }
       }},
      {"folder whose first cluster is out of range",
       [](FatPartition* p) {
         EditEntry(p, "/d", [](uint8_t* raw) { Store16(raw + kEntryClusterLow, 0xFFF0); });
       }},
      {"folder chain cut short by a free entry",
       [](FatPartition* p) {
         uint32_t c = FirstCluster(p, "/d");
         FatSet(p, c, 0);
       }},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.label);
    EngineVolume v(16, 1, 300);
    FatError error = 0;
    ASSERT_EQ(FatMkdir(error, TestPartition(), "/d"), 0);
    ASSERT_TRUE(EngineWriteFile("/d/inner.txt", "x"));
    d.apply(v.partition);
    std::map<std::string, int64_t> tree;
    EngineTree("/", &tree);
    FatDirEntry e;
    LookupPath(v.partition, &e, "/d/missing");
    EngineWriteFile("/d/added.txt", "y");  // may fail; must end
    FatUnlink(error, TestPartition(), "/d");
    FatRename(error, TestPartition(), "/d", "/d2");
    EXPECT_EQ(v.device->outOfRange(), 0u);
  }
}

TEST(Damaged, ShortDeviceEndsReads) {
  // The boot sector promises more sectors than the device has.
  Geometry g;
  g.bits = 16;
  g.clusters = 5000;
  MemoryDevice full(std::vector<uint8_t>(size_t{g.totalSectors()} * 512));
  FormatSynthetic(&full, g);
  std::vector<uint8_t> image = full.image();
  image.resize(size_t{g.dataStart() + 100} * 512);
  MemoryDevice cut(image);
  FatPartition* p = MountTestPartition(&cut, 8);
  ASSERT_NE(p, nullptr);
  FatError error = 0;
  for (int i = 0; i < 150; ++i) {
    std::string name = "/f" + std::to_string(i);
    if (!EngineWriteFile(name, PatternBytes(600, i))) break;
  }
  std::map<std::string, int64_t> tree;
  EngineTree("/", &tree);
  FatMkdir(error, TestPartition(), "/late");
  UnmountPartition(p);
}

}  // namespace
