// SPDX-License-Identifier: GPL-3.0-or-later
// The protected cluster range (a hidden volume's area inside an outer volume): allocation never
// enters it, whether the search starts below, inside or above it, and the free count leaves it
// out while the table (and FSInfo) still count its clusters as free.
#include "fat/protected_clusters.h"

#include <gtest/gtest.h>

#include "fat/allocation_table.h"
#include "fat/mount.h"
#include "tests/fat/synthetic_volume.h"
#include "tests/support/sparse_device.h"

namespace {

struct Case {
  int bits;
  uint32_t clusters;
  uint32_t first, last;  // protected range
};

TEST(ProtectedClusters, AllocationNeverEntersTheRangeAndRunsOutBeforeIt) {
  for (const Case& c :
       {Case{12, 1000, 600, 1001}, Case{16, 5000, 2, 2999}, Case{32, 70000, 30000, 40000}}) {
    SCOPED_TRACE("FAT" + std::to_string(c.bits));
    Geometry g;
    g.bits = c.bits;
    g.clusters = c.clusters;
    if (c.bits == 32) g.reserved = 32;
    SparseDevice device(g.totalSectors());
    FormatSynthetic(&device, g);
    FatPartition* p = MountPartition(&device, 8);
    ASSERT_NE(p, nullptr);
    const uint32_t freeBefore = p->freeClusters;
    const uint32_t liveBefore = p->liveFreeClusters;
    ProtectClusters(p, c.first, c.last);
    const uint32_t inside = c.last - c.first + 1;
    EXPECT_EQ(p->freeClusters, freeBefore - inside);
    EXPECT_EQ(p->liveFreeClusters, liveBefore) << "the volume itself still has them free";
    // Start the search inside the range, then take everything there is.
    p->nextFreeHint = c.first + 1;
    uint32_t taken = 0;
    for (uint32_t cluster = FatLinkNext(p, 0); cluster != 0; cluster = FatLinkNext(p, cluster)) {
      ASSERT_FALSE(IsProtectedCluster(p, cluster)) << cluster;
      ++taken;
    }
    EXPECT_EQ(taken, freeBefore - inside);
    EXPECT_EQ(FatExtendChain(p, 0), 0u);
    for (uint32_t cluster = c.first; cluster <= c.last; ++cluster)
      ASSERT_EQ(FatGet(p, cluster), 0u) << cluster;
    UnmountPartition(p);
  }
}

TEST(ProtectedClusters, RangeIsClippedToTheDataClusters) {
  Geometry g;
  g.bits = 12;
  g.clusters = 100;
  SparseDevice device(g.totalSectors());
  FormatSynthetic(&device, g);
  FatPartition* p = MountPartition(&device, 8);
  ASSERT_NE(p, nullptr);
  ProtectClusters(p, 0, 0xFFFFFFFFu);
  EXPECT_EQ(p->freeClusters, 0u);
  EXPECT_EQ(FatLinkNext(p, 0), 0u);
  ProtectClusters(p, 200, 300);  // beyond the volume: nothing protected
  EXPECT_EQ(p->protectedLast, 0u);
  EXPECT_EQ(CountProtectedFreeClusters(p), 0u);
  UnmountPartition(p);
}

}  // namespace
