// SPDX-License-Identifier: GPL-3.0-or-later
// Which clusters are in use (the allocation bitmap, kept whole in memory and written through the
// metadata cache) and how chained clusters follow each other (the active FAT). A run of clusters
// is an Extent; a stream's clusters are a list of them.
#pragma once
#include <cstdint>
#include <vector>

#include "exfat/boot_region.h"
#include "exfat/meta_cache.h"
#include "exfat/result.h"

namespace exfat {

struct Extent {
  uint32_t first = 0;  // heap cluster
  uint32_t count = 0;
};

class ClusterMap {
 public:
  ClusterMap(SectorDevice& device, const Geometry& geometry, MetaCache& cache)
      : device_(device), g_(geometry), cache_(cache) {}

  // Reads the bitmap held in clusters `extents` (`bytes` long). EIO when it is too short for
  // the heap or unreadable.
  Result LoadBitmap(const std::vector<Extent>& extents, uint64_t bytes);

  bool InUse(uint32_t cluster) const {
    uint32_t bit = cluster - 2;
    return (bitmap_[bit / 8] >> (bit % 8)) & 1;
  }
  uint32_t FreeClusters() const { return freeCount_; }
  // Marks [first, first + count) used or free in the bitmap (through the cache).
  Result MarkUsed(uint32_t first, uint32_t count) { return Mark(first, count, true); }
  Result MarkFree(uint32_t first, uint32_t count) { return Mark(first, count, false); }
  // Keeps clusters [first, last] from ever being chosen (a hidden volume's area).
  void Reserve(uint32_t first, uint32_t last);
  uint64_t ReservedFree() const { return reservedFree_; }  // free clusters inside that range

  // The FAT entry of `cluster`. EIO on a failed read.
  Result Next(uint32_t cluster, uint32_t* next);
  Result SetNext(uint32_t cluster, uint32_t next);
  // Writes the chain first -> first+1 -> ... -> first+count-1 -> end into the FAT.
  Result WriteRun(uint32_t first, uint32_t count);

  // The clusters of a chained stream that starts at `first`: `wanted` clusters, or, with
  // wanted 0, every cluster up to the end mark. EIO on a link outside the heap, a chain that
  // ends early, a loop, or a cluster the chain reaches twice.
  Result Walk(uint32_t first, uint64_t wanted, std::vector<Extent>* extents);

  // Free clusters for `count` more: the run right after `after` first (0 = none), then the first
  // run long enough for the rest from the search hint, else whatever is free from there. Nothing
  // is marked. ENOSPC when fewer are free.
  Result Choose(uint32_t after, uint32_t count, std::vector<Extent>* runs);

 private:
  Result Mark(uint32_t first, uint32_t count, bool used);
  // The first cluster of `want` free selectable clusters in a row, searching from `from` and
  // wrapping once. false when there is no such run.
  bool FindRun(uint32_t from, uint32_t want, uint32_t* start) const;
  bool Selectable(uint32_t cluster) const {
    return !InUse(cluster) && (cluster < reservedFirst_ || cluster > reservedLast_);
  }

  SectorDevice& device_;
  const Geometry& g_;
  MetaCache& cache_;
  std::vector<uint8_t> bitmap_;
  std::vector<Extent> bitmapExtents_;
  uint32_t freeCount_ = 0;
  uint32_t hint_ = 2;
  uint32_t reservedFirst_ = 1, reservedLast_ = 0;
  uint64_t reservedFree_ = 0;
};

// Clusters needed for `bytes` in clusters of `clusterBytes`.
inline uint64_t ClustersFor(uint64_t bytes, uint32_t clusterBytes) {
  return (bytes + clusterBytes - 1) / clusterBytes;
}
// Total clusters in a list of extents.
uint64_t ExtentClusters(const std::vector<Extent>& extents);

}  // namespace exfat
