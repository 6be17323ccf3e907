// SPDX-License-Identifier: GPL-3.0-or-later
#include "exfat/cluster_map.h"

#include <algorithm>
#include <cerrno>

#include "exfat/layout.h"
#include "exfat/le_fields.h"

namespace exfat {

uint64_t ExtentClusters(const std::vector<Extent>& extents) {
  uint64_t n = 0;
  for (const Extent& e : extents) n += e.count;
  return n;
}

// Reads straight from the device, not through the cache, and replaces the bitmap held in memory
// only once every read has succeeded. A failed load leaves the old state as it was.
Result ClusterMap::LoadBitmap(const std::vector<Extent>& extents, uint64_t bytes) {
  uint64_t needed = (uint64_t{g_.clusterCount} + 7) / 8;
  if (bytes < needed || ExtentClusters(extents) * g_.bytesPerCluster() < needed) {
    return Result(EIO, "The allocation bitmap is shorter than the cluster heap");
  }
  std::vector<uint8_t> bitmap;
  bitmap.reserve(needed + g_.bytesPerCluster());
  for (const Extent& e : extents) {
    if (bitmap.size() >= needed) break;
    // Takes the smaller of the sectors still needed, rounded up, and the sectors this extent
    // holds, so slack behind the bitmap is not read.
    uint64_t sectors = std::min<uint64_t>((needed - bitmap.size() + 511) / 512,
                                          uint64_t{e.count} << g_.clusterShift);
    size_t at = bitmap.size();
    bitmap.resize(at + sectors * 512);
    if (device_.Read(g_.ClusterSector(e.first), sectors, bitmap.data() + at) != 0) {
      return Result(EIO, "The allocation bitmap cannot be read");
    }
  }
  // Whole sectors were read, so the tail of the last one is cut off here; the last byte must be
  // the one that holds the last cluster's bit.
  bitmap.resize(needed);
  uint32_t spare = static_cast<uint32_t>(needed * 8 - g_.clusterCount);
  // With 1001 clusters, needed is 126 bytes and spare is 1008 - 1001 = 7, so the mask 0xFF >> 7
  // keeps just bit 0 of the last byte.
  if (spare) bitmap.back() &= static_cast<uint8_t>(0xFF >> spare);  // bits past the heap
  bitmap_ = std::move(bitmap);
  bitmapExtents_ = extents;
  freeCount_ = 0;
  for (uint32_t c = 0; c < g_.clusterCount; ++c) {
    if (!((bitmap_[c / 8] >> (c % 8)) & 1)) ++freeCount_;
  }
  return Result();
}

// Changes the copy in memory first, then writes the changed byte through the cache. An error stops
// the loop with the earlier clusters already marked.
Result ClusterMap::Mark(uint32_t first, uint32_t count, bool used) {
  uint32_t cpb = g_.bytesPerCluster();
  for (uint32_t c = first; c < first + count; ++c) {
    if (!g_.IsHeapCluster(c)) return Result(EIO, "A cluster outside the heap");
    uint32_t bit = c - 2;
    uint8_t& byte = bitmap_[bit / 8];
    uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
    bool was = byte & mask;
    // A cluster already in the wanted state is passed over, which keeps both free counts right
    // when a range is marked twice.
    if (was == used) continue;
    byte = used ? (byte | mask) : (byte & ~mask);
    freeCount_ += used ? -1 : 1;
    if (c >= reservedFirst_ && c <= reservedLast_) reservedFree_ += used ? -1 : 1;
    // The byte's place in the bitmap's clusters.
    uint64_t offset = bit / 8;
    // The bitmap may itself lie in several extents, so the byte offset is reduced by each extent's
    // span until it falls inside one.
    for (const Extent& e : bitmapExtents_) {
      uint64_t span = uint64_t{e.count} * cpb;
      if (offset < span) {
        uint64_t sector = g_.ClusterSector(e.first) + offset / 512;
        EXFAT_TRY(cache_.Write(sector, static_cast<uint32_t>(offset % 512), &byte, 1));
        break;
      }
      offset -= span;
    }
  }
  return Result();
}

// Counts from the bitmap, so LoadBitmap must come first; from then on Mark keeps the count
// current.
void ClusterMap::Reserve(uint32_t first, uint32_t last) {
  reservedFirst_ = first;
  reservedLast_ = last;
  reservedFree_ = 0;
  // Starts at 2 or later because InUse subtracts 2 from the cluster number, which would wrap
  // around below that.
  for (uint32_t c = std::max<uint32_t>(first, 2); c <= last && g_.IsHeapCluster(c); ++c) {
    if (!InUse(c)) ++reservedFree_;
  }
}

Result ClusterMap::Next(uint32_t cluster, uint32_t* next) {
  // FAT entries are 4 bytes, 128 to a sector, so none crosses a sector border. Cluster 200 is at
  // byte 800: sector 1 of the FAT, offset 288. The cluster number is not checked here; Walk tests
  // it before calling.
  uint64_t byte = uint64_t{cluster} * 4;
  uint8_t raw[4];
  EXFAT_TRY(cache_.Read(g_.fatOffset + byte / 512, static_cast<uint32_t>(byte % 512), raw, 4));
  *next = Get32(raw);
  return Result();
}

Result ClusterMap::SetNext(uint32_t cluster, uint32_t next) {
  uint64_t byte = uint64_t{cluster} * 4;
  uint8_t raw[4];
  Put32(raw, next);
  return cache_.Write(g_.fatOffset + byte / 512, static_cast<uint32_t>(byte % 512), raw, 4);
}

Result ClusterMap::WriteRun(uint32_t first, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    // For first 10 and count 3 this writes 10 -> 11, 11 -> 12 and 12 -> end mark.
    EXFAT_TRY(SetNext(first + i, i + 1 == count ? kFatEnd : first + i + 1));
  }
  return Result();
}

Result ClusterMap::Walk(uint32_t first, uint64_t wanted, std::vector<Extent>* extents) {
  extents->clear();
  if (first == 0) {
    if (wanted == 0) return Result();
    return Result(EIO, "A stream with a size has no clusters");
  }
  // With no wanted count, a chain with more links than the heap has clusters must repeat one, so
  // the heap size bounds the loop.
  uint64_t limit = wanted ? wanted : g_.clusterCount;
  uint32_t cluster = first;
  uint64_t seen = 0;
  while (true) {
    if (!g_.IsHeapCluster(cluster)) return Result(EIO, "A cluster chain leaves the heap");
    if (++seen > limit) {
      return Result(EIO, wanted ? "Internal walk error" : "A cluster chain loops");
    }
    // Neighbouring clusters are joined: the chain 5, 6, 7, 20 becomes {5, 3} and {20, 1}.
    if (!extents->empty() && extents->back().first + extents->back().count == cluster) {
      ++extents->back().count;
    } else {
      extents->push_back(Extent{cluster, 1});
    }
    // Stops before reading the last cluster's link, so a chain that goes on past the wanted count
    // is accepted.
    if (wanted && seen == wanted) break;
    uint32_t next;
    EXFAT_TRY(Next(cluster, &next));
    if (next == kFatEnd) {
      if (wanted) return Result(EIO, "A cluster chain ends before the size it must hold");
      break;
    }
    cluster = next;
  }
  // A cluster reached twice means a loop (or two files sharing clusters).
  std::vector<Extent> sorted = *extents;
  // Sorts a copy, since the caller needs the extents in stream order. The chain 5, 6, 5 gives {5,
  // 2} and {5, 1}; sorted, 5 + 2 > 5 shows the overlap.
  std::sort(sorted.begin(), sorted.end(),
            [](const Extent& a, const Extent& b) { return a.first < b.first; });
  for (size_t i = 1; i < sorted.size(); ++i) {
    if (uint64_t{sorted[i - 1].first} + sorted[i - 1].count > sorted[i].first) {
      return Result(EIO, "A cluster chain loops");
    }
  }
  return Result();
}

bool ClusterMap::FindRun(uint32_t from, uint32_t want, uint32_t* start) const {
  const uint32_t last = g_.clusterCount + 1;
  uint32_t c = from;
  uint64_t scanned = 0;
  uint32_t runStart = 0, runLength = 0;
  while (scanned < g_.clusterCount) {
    if (c > last) {  // wrap: a run does not continue across the end of the heap
      c = 2;
      runLength = 0;
    }
    uint32_t bit = c - 2;
    // Whole bytes of clusters in use are skipped at once.
    if (bit % 8 == 0 && bitmap_[bit / 8] == 0xFF && c + 7 <= last &&
        (c + 7 < reservedFirst_ || c > reservedLast_)) {
      // None of these eight clusters can be chosen, so any run being counted ends here.
      c += 8;
      scanned += 8;
      runLength = 0;
      continue;
    }
    if (Selectable(c)) {
      if (runLength++ == 0) runStart = c;
      if (runLength == want) {
        *start = runStart;
        return true;
      }
    } else {
      runLength = 0;
    }
    ++c;
    ++scanned;
  }
  return false;
}

Result ClusterMap::Choose(uint32_t after, uint32_t count, std::vector<Extent>* runs) {
  runs->clear();
  if (count == 0) return Result();
  // Reserved free clusters are in freeCount_ but can't be chosen, so they are taken off; the min
  // keeps the unsigned difference from going below zero.
  uint64_t available = freeCount_ - std::min<uint64_t>(freeCount_, ReservedFree());
  if (available < count) return Result(ENOSPC, "The volume is full");
  uint32_t left = count;
  uint32_t last = g_.clusterCount + 1;
  if (after && g_.IsHeapCluster(after) && after < last) {
    uint32_t c = after + 1;
    while (left && c <= last && Selectable(c)) {
      ++c;
      --left;
    }
    // With after 20, count 10 and only 21 to 26 free behind it, this adds {21, 6} and leaves 4 to
    // find.
    if (c > after + 1) runs->push_back(Extent{after + 1, c - after - 1});
  }
  // Then the first free run long enough for the rest, from the hint on, wrapping once: a file
  // written piece by piece stays in few long runs (and reads in few long transfers).
  if (left) {
    uint32_t start = 0;
    // The hint can be one past the last cluster, hence the clamp. A run found here that overlaps
    // or touches the one just taken is turned down, because that one is not marked and still looks
    // free; the piecewise search below then takes over.
    if (FindRun(std::clamp<uint32_t>(hint_, 2, last), left, &start) &&
        !(runs->size() && start <= runs->front().first + runs->front().count &&
          runs->front().first <= start + left)) {
      runs->push_back(Extent{start, left});
      left = 0;
    }
  }
  // Else whatever is free from the hint, wrapping once.
  uint32_t c = std::clamp<uint32_t>(hint_, 2, last);
  uint64_t scanned = 0;
  while (left && scanned < g_.clusterCount) {
    // Clusters of the first run still look free in the bitmap, so they are stepped over here to
    // avoid handing them out twice.
    if (Selectable(c) && !(runs->size() && runs->front().first <= c &&
                           c < runs->front().first + runs->front().count)) {
      uint32_t start = c;
      while (left && c <= last && Selectable(c) && scanned < g_.clusterCount) {
        ++c;
        --left;
        ++scanned;
      }
      runs->push_back(Extent{start, c - start});
      if (c > last) c = 2;
      // The inner loop has already advanced c and scanned, so the steps below must not count
      // again.
      continue;
    }
    ++c;
    ++scanned;
    if (c > last) c = 2;
  }
  if (left) {
    // A partial choice is never returned with the error.
    runs->clear();
    return Result(ENOSPC, "The volume is full");
  }
  // The hint moves on although nothing is marked yet. The caller has to mark these runs before the
  // next call, or a search that wraps can return them again.
  hint_ = runs->back().first + runs->back().count;
  return Result();
}

}  // namespace exfat
