// SPDX-License-Identifier: GPL-3.0-or-later
// Files written with OpenReplace: the old contents (or the absence of a new file) stay until
// the close switches the entry in one step; abandoning leaves everything as it was. And a delete
// that would free clusters another entry still owns is refused.
#include <gtest/gtest.h>

#include <cstring>

#include "fat/dir_entry.h"
#include "fat/entry_write.h"
#include "fat/file_handle.h"
#include "fat/path_ops.h"
#include "tests/fat/engine_helpers.h"
#include "tests/fat/engine_volume.h"
#include "tests/fat/test_partition.h"

namespace {

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
constexpr uint32_t kReplaceFlags = OpenReadWrite | OpenCreate | OpenTruncate | OpenReplace;

bool Exists(FatPartition* p, const char* path) {
  FatDirEntry e;
  return LookupPath(p, &e, path);
}

uint32_t Clusters(FatPartition* p, uint32_t bytes) {
  return (bytes + p->bytesPerCluster - 1) / p->bytesPerCluster;
}

class ReplaceTest : public ::testing::TestWithParam<int> {};

TEST_P(ReplaceTest, OldContentsStayUntilCloseAndAbandonLeavesNoTrace) {
  EngineVolume v(GetParam());
  FatPartition* p = v.partition;
  const std::string old = PatternBytes(3000, 1);
  const std::string fresh = PatternBytes(5000, 2);
  ASSERT_TRUE(EngineWriteFile("/f", old));
  const uint32_t freeAtStart = CountFreeClusters(p);
  for (const char* path : {"/f", "/new file.txt"}) {
    for (bool keep : {false, true}) {
      SCOPED_TRACE(std::string(path) + (keep ? ", closed" : ", abandoned"));
      const bool existed = Exists(p, path);
      const uint32_t freeBefore = CountFreeClusters(p);
      FatError error = 0;
      FatFile file;
      ASSERT_EQ(FatOpen(error, &file, TestPartition(), path, kReplaceFlags), 0);
      ASSERT_EQ(FatWrite(error, &file, Bytes(fresh), 1700), 1700);
      ASSERT_EQ(FatWrite(error, &file, Bytes(fresh) + 1700, 3300), 3300);
      // While the handle is open the file is what it was: same bytes, or no file at all.
      std::string now;
      EXPECT_EQ(EngineReadFile(path, &now), existed);
      if (existed) {
        EXPECT_TRUE(now == old);
      }
      if (keep) {
        ASSERT_EQ(FatClose(error, &file), 0) << error;
        ASSERT_TRUE(EngineReadFile(path, &now));
        EXPECT_TRUE(now == fresh);
        EXPECT_EQ(CountFreeClusters(p) + Clusters(p, 5000),
                  freeBefore + (existed ? Clusters(p, 3000) : 0));
      } else {
        ASSERT_EQ(FatAbandon(error, &file), 0) << error;
        EXPECT_EQ(Exists(p, path), existed);
        if (existed) {
          ASSERT_TRUE(EngineReadFile(path, &now));
          EXPECT_TRUE(now == old);
        }
        EXPECT_EQ(CountFreeClusters(p), freeBefore) << "clusters of the abandoned copy were lost";
      }
      EXPECT_EQ(FatAbandon(error, &file), -1);
      EXPECT_EQ(error, kFatBadState);
    }
  }
  // An empty replacement takes no cluster at all.
  ASSERT_TRUE(EngineWriteFile("/f", "", kReplaceFlags));
  std::string now;
  ASSERT_TRUE(EngineReadFile("/f", &now));
  EXPECT_TRUE(now.empty());
  // Left in use: the new file's clusters; the first contents of /f are free again.
  EXPECT_EQ(CountFreeClusters(p) + Clusters(p, 5000), freeAtStart + Clusters(p, 3000));
}

INSTANTIATE_TEST_SUITE_P(AllFatTypes, ReplaceTest, ::testing::Values(12, 16, 32));

// 40 clusters: a 30-cluster file leaves room for 10, so a 20-cluster replacement cannot be
// written beside it. The write stops with "no space"; abandoning it keeps the old file and
// gives the 10 clusters back.
TEST(ReplaceOrder, ReplacementThatDoesNotFitBesideTheOldFileKeepsTheOldFile) {
  EngineVolume v(12, 1, 40);
  const std::string old = PatternBytes(30 * 512, 3);
  ASSERT_TRUE(EngineWriteFile("/f", old));
  ASSERT_EQ(CountFreeClusters(v.partition), 10u);
  FatError error = 0;
  FatFile file;
  ASSERT_EQ(FatOpen(error, &file, TestPartition(), "/f", kReplaceFlags), 0);
  const std::string fresh = PatternBytes(20 * 512, 4);
  EXPECT_EQ(FatWrite(error, &file, Bytes(fresh), static_cast<uint32_t>(fresh.size())), 10 * 512);
  EXPECT_EQ(error, kFatNoSpace);
  ASSERT_EQ(FatAbandon(error, &file), 0);
  std::string now;
  ASSERT_TRUE(EngineReadFile("/f", &now));
  EXPECT_TRUE(now == old);
  EXPECT_EQ(CountFreeClusters(v.partition), 10u);
}

// At close, the data and the table entries that own it reach the device before the entry that
// names them: a device that stops at any write of the close leaves the file absent (or, when it
// was created at open, empty) or whole, never at its full size over missing data.
TEST(ReplaceOrder, CloseWritesTheEntryAfterTheData) {
  const std::string fresh = PatternBytes(2 * 512 + 100, 5);  // a partial last sector
  struct Case {
    const char* name;
    uint32_t flags;
  } cases[] = {
      {"replacing", kReplaceFlags},
      {"truncating", OpenReadWrite | OpenCreate | OpenTruncate},
  };
  for (const Case& c : cases) {
    for (uint32_t k = 1;; ++k) {
      SCOPED_TRACE(std::string(c.name) + ", device gone at write " + std::to_string(k));
      EngineVolume v(16);
      FatError error = 0;
      FatFile file;
      ASSERT_EQ(FatOpen(error, &file, TestPartition(), "/new.bin", c.flags), 0);
      ASSERT_EQ(FatWrite(error, &file, Bytes(fresh), static_cast<uint32_t>(fresh.size())),
                static_cast<int64_t>(fresh.size()));
      v.device->ResetCounters();
      v.device->FailWrite(k, true);
      const int closed = FatClose(error, &file);
      const bool fired = v.device->writes() >= k;
      v.device->Heal();
      // What the device holds, read through a fresh mount.
      UnmountPartition(v.partition);
      v.partition = MountTestPartition(v.device.get(), 8);
      ASSERT_NE(v.partition, nullptr);
      std::string now;
      if (EngineReadFile("/new.bin", &now)) {
        EXPECT_TRUE(now == fresh || now.empty()) << "a file of " << now.size() << " wrong bytes";
      }
      if (!fired) {
        EXPECT_EQ(closed, 0);
        EXPECT_TRUE(now == fresh);
        break;
      }
      ASSERT_LT(k, 20u);
    }
  }
}

// Two entries of one folder on the same chain (a damaged volume, or a move cut short): deleting
// either would free clusters the other still owns, so the delete is refused with kFatIoError.
TEST(ReplaceOrder, DeleteRefusesAChainAnotherEntryOwns) {
  EngineVolume v(16);
  FatPartition* p = v.partition;
  const std::string bytes = PatternBytes(1500, 6);
  ASSERT_TRUE(EngineWriteFile("/a.txt", bytes));
  ASSERT_TRUE(EngineWriteFile("/other.txt", "other"));
  FatDirEntry a{};
  ASSERT_TRUE(LookupPath(p, &a, "/a.txt"));
  struct Case {
    const char* name;
    uint32_t startOffset;  // how far into a.txt's chain the twin starts
  } cases[] = {{"same chain", 0}, {"tail of the chain", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FatDirEntry twin{};
    std::memcpy(twin.raw, a.raw, 32);
    uint32_t start = EntryFirstCluster(&a);
    for (uint32_t i = 0; i < c.startOffset; ++i) start = FatGet(p, start);
    Store16(twin.raw + kEntryClusterLow, static_cast<uint16_t>(start));
    std::strcpy(twin.name, "twin.txt");
    ASSERT_EQ(AddEntry(p, &twin, 0), 0);
    ASSERT_TRUE(CommitChanges(p));
    const uint32_t freeBefore = CountFreeClusters(p);
    for (const char* path : {"/twin.txt", "/a.txt"}) {
      FatError error = 0;
      EXPECT_EQ(FatUnlink(error, TestPartition(), path), -1) << path;
      EXPECT_EQ(error, kFatIoError) << path;
    }
    EXPECT_EQ(CountFreeClusters(p), freeBefore);
    std::string now;
    ASSERT_TRUE(EngineReadFile("/a.txt", &now));
    EXPECT_TRUE(now == bytes);
    ASSERT_TRUE(RemoveEntry(p, &twin));
    ASSERT_TRUE(CommitChanges(p));
  }
  // Once the twin is gone, both delete again.
  FatError error = 0;
  EXPECT_EQ(FatUnlink(error, TestPartition(), "/other.txt"), 0);
  EXPECT_EQ(FatUnlink(error, TestPartition(), "/a.txt"), 0);
}

}  // namespace
