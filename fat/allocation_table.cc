// SPDX-License-Identifier: GPL-3.0-or-later
#include "fat/allocation_table.h"

#include <algorithm>
#include <vector>

#include "fat/folder_index.h"
#include "fat/le_bytes.h"
#include "fat/protected_clusters.h"
#include "platform/secure_buffer.h"

namespace {

// Byte offset of entry `cluster` within one table copy.
uint64_t EntryOffset(const FatPartition* p, uint32_t cluster) {
  switch (p->fatType) {
    case kFat12:
      return uint64_t{cluster} + cluster / 2;
    case kFat16:
      return uint64_t{cluster} * 2;
    default:
      return uint64_t{cluster} * 4;
  }
}

uint32_t DecodeFat12(uint32_t cluster, uint8_t first, uint8_t second) {
  uint32_t v = first | (uint32_t{second} << 8);
  v = (cluster & 1) ? v >> 4 : v & 0xFFF;
  return v > 0xFF6 ? EndOfChain : v;
}

uint32_t DecodeWide(const FatPartition* p, const uint8_t* bytes) {
  if (p->fatType == kFat16) {
    uint32_t v = Load16(bytes);
    return v > 0xFFF6 ? EndOfChain : v;
  }
  uint32_t v = Load32(bytes);
  return v > 0x0FFFFFF6 ? EndOfChain : v;
}

// Writes one copy's entry. false when a table sector could not be fetched.
bool StoreEntry(FatPartition* p, uint32_t tableStart, uint32_t cluster, uint32_t value) {
  uint64_t offset = EntryOffset(p, cluster);
  uint32_t sector = tableStart + static_cast<uint32_t>(offset / kSectorSize);
  uint32_t pos = static_cast<uint32_t>(offset % kSectorSize);
  SectorCache* cache = p->cache;
  if (p->fatType == kFat16) {
    uint8_t b[2];
    Store16(b, static_cast<uint16_t>(value));
    return CacheWrite(cache, b, sector, pos, 2);
  }
  if (p->fatType == kFat32) {
    uint8_t b[4];
    Store32(b, value);
    return CacheWrite(cache, b, sector, pos, 4);
  }
  // FAT12: two single bytes; the second may lie in the next sector.
  uint32_t sector2 = pos == kSectorSize - 1 ? sector + 1 : sector;
  uint32_t pos2 = pos == kSectorSize - 1 ? 0 : pos + 1;
  uint8_t first, second;
  if (!CacheRead(cache, &first, sector, pos, 1) || !CacheRead(cache, &second, sector2, pos2, 1)) {
    return false;
  }
  if (cluster & 1) {
    first = static_cast<uint8_t>((first & 0x0F) | ((value & 0x0F) << 4));
    second = static_cast<uint8_t>(value >> 4);
  } else {
    first = static_cast<uint8_t>(value);
    second = static_cast<uint8_t>((second & 0xF0) | ((value >> 8) & 0x0F));
  }
  return CacheWrite(cache, &first, sector, pos, 1) && CacheWrite(cache, &second, sector2, pos2, 1);
}

uint32_t StoredEndMark(const FatPartition* p) {
  return p->fatType == kFat12 ? 0xFFF : p->fatType == kFat16 ? 0xFFFF : 0x0FFFFFFF;
}

// Entry `cluster` of the table copy in use; a number beyond the table reads as EndOfChain.
// false when a table sector could not be read (`value` is then EndOfChain).
bool ReadEntry(FatPartition* p, uint32_t cluster, uint32_t* value) {
  *value = EndOfChain;
  if (cluster > p->clusterCount + 1) return true;
  uint64_t offset = EntryOffset(p, cluster);
  uint32_t sector = p->fatStart + static_cast<uint32_t>(offset / kSectorSize);
  uint32_t pos = static_cast<uint32_t>(offset % kSectorSize);
  if (p->fatType == kFat12) {
    uint8_t first, second;
    bool split = pos == kSectorSize - 1;
    if (!CacheRead(p->cache, &first, sector, pos, 1) ||
        !CacheRead(p->cache, &second, split ? sector + 1 : sector, split ? 0 : pos + 1, 1)) {
      return false;
    }
    *value = DecodeFat12(cluster, first, second);
    return true;
  }
  uint8_t bytes[4] = {};
  if (!CacheRead(p->cache, bytes, sector, pos, p->fatType == kFat16 ? 2 : 4)) return false;
  *value = DecodeWide(p, bytes);
  return true;
}

// A cluster the allocator may hand out: free and outside the protected range.
bool Allocatable(FatPartition* p, uint32_t c) {
  return !IsProtectedCluster(p, c) && FatGet(p, c) == 0;
}

// The first allocatable data cluster from the hint on, wrapping once; 0 when there is none.
uint32_t FindFree(FatPartition* p) {
  uint32_t last = p->clusterCount + 1;
  uint32_t start = IsDataCluster(p, p->nextFreeHint) ? p->nextFreeHint : 2;
  for (uint32_t c = start; c <= last && c >= 2; ++c) {
    if (Allocatable(p, c)) return c;
  }
  for (uint32_t c = 2; c < start; ++c) {
    if (Allocatable(p, c)) return c;
  }
  p->nextFreeHint = p->clusterCount + 2;
  return 0;
}

}  // namespace

uint32_t FatGet(FatPartition* p, uint32_t cluster) {
  uint32_t value;
  return ReadEntry(p, cluster, &value) ? value : EndOfChain;
}

bool FatGetChecked(FatPartition* p, uint32_t cluster, uint32_t* value) {
  return ReadEntry(p, cluster, value);
}

bool FatSet(FatPartition* p, uint32_t cluster, uint32_t value) {
  if (!IsDataCluster(p, cluster)) return false;
  if (value == EndOfChain) value = StoredEndMark(p);
  uint32_t old = FatGet(p, cluster);
  NoteTableChange(p, old, value);
  // A folder's index follows its chain growing at the end; any other change of a cluster it
  // holds (freed, relinked) drops it.
  if (value == 0 || IsDataCluster(p, old)) DropFolderIndexOfCluster(p, cluster);
  bool ok = true;
  if (p->mirrorFats) {
    for (uint32_t i = 0; i < p->fatCount; ++i) {
      ok = StoreEntry(p, p->firstFatSector + i * p->sectorsPerFat, cluster, value) && ok;
    }
  } else {
    ok = StoreEntry(p, p->fatStart, cluster, value);
  }
  if (old == 0 && value != 0 && p->liveFreeClusters > 0) --p->liveFreeClusters;
  if (old != 0 && value == 0) ++p->liveFreeClusters;
  p->fsInfoStale = true;
  return ok;
}

uint32_t FatLinkNext(FatPartition* p, uint32_t cluster) {
  if (cluster > p->clusterCount + 1) return 0;
  bool linking = IsDataCluster(p, cluster);
  if (linking) {
    uint32_t next = FatGet(p, cluster);
    if (IsDataCluster(p, next)) return next;
  }
  uint32_t c = FindFree(p);
  if (c == 0) return 0;
  p->nextFreeHint = c;
  if (!FatSet(p, c, EndOfChain)) {
    FatSet(p, c, 0);  // a copy that took the end mark must not keep the cluster allocated
    return 0;
  }
  if (linking && !FatSet(p, cluster, c)) {
    FatSet(p, c, 0);
    return 0;
  }
  return c;
}

uint32_t FatExtendChain(FatPartition* p, uint32_t cluster) {
  uint32_t before = IsDataCluster(p, cluster) ? FatGet(p, cluster) : 0;
  uint32_t c = FatLinkNext(p, cluster);
  if (c == 0 || c == before) return c;
  uint32_t first = ClusterFirstSector(p, c);
  CachePrepareDirectWrite(p->cache, first, p->sectorsPerCluster);
  std::vector<uint8_t> zeros(p->bytesPerCluster, 0);
  if (WriteSectors(p->device, first, p->sectorsPerCluster, zeros.data()) == 0) return c;
  // A cluster that still holds old bytes must never become part of a folder.
  if (IsDataCluster(p, cluster)) FatSet(p, cluster, EndOfChain);
  FatSet(p, c, 0);
  return 0;
}

bool FatFreeChain(FatPartition* p, uint32_t cluster) {
  if (!IsDataCluster(p, cluster)) return false;
  // Every entry of the chain is read before any is changed: a table sector that cannot be read
  // fails the call with nothing freed, instead of ending the chain early and leaving its rest
  // allocated to no file.
  uint32_t current = cluster;
  for (uint32_t steps = 0; IsDataCluster(p, current) && steps <= p->clusterCount; ++steps) {
    uint32_t next;
    if (!ReadEntry(p, current, &next)) return false;
    if (next == 0) break;
    current = next;
  }
  if (p->nextFreeHint > cluster) p->nextFreeHint = cluster;
  current = cluster;
  for (uint32_t steps = 0; IsDataCluster(p, current) && steps <= p->clusterCount; ++steps) {
    uint32_t next;
    if (!ReadEntry(p, current, &next)) return false;
    if (next == 0) break;  // already free: a cycle closed or a damaged chain
    // Stop at a failed write, so that what is freed is always a leading part of the chain.
    if (!FatSet(p, current, 0)) return false;
    current = next;
  }
  return true;
}

uint32_t FatLastCluster(FatPartition* p, uint32_t cluster) {
  uint32_t current = cluster;
  for (uint32_t steps = 0; steps <= p->clusterCount; ++steps) {
    uint32_t next = FatGet(p, current);
    if (!IsDataCluster(p, next)) break;
    current = next;
  }
  return current;
}

uint32_t CountFreeClusters(FatPartition* p) {
  // The table is read in large direct runs; 1536 sectors is a multiple of the 3-sector period
  // of FAT12, so no entry straddles two runs.
  constexpr uint32_t kRunSectors = 1536;
  const uint32_t last = p->clusterCount + 1;
  if (p->clusterCount == 0) return 0;
  const uint64_t tableBytes = EntryOffset(p, last) + (p->fatType == kFat32 ? 4 : 2);
  const uint32_t tableSectors = static_cast<uint32_t>((tableBytes + kSectorSize - 1) / kSectorSize);
  SecureBuffer run(size_t{kRunSectors} * kSectorSize);
  uint32_t free = 0;
  uint32_t cluster = 2;
  for (uint32_t s = 0; s < tableSectors && cluster <= last; s += kRunSectors) {
    uint32_t count = std::min(kRunSectors, tableSectors - s);
    uint64_t runEnd = uint64_t{s + count} * kSectorSize;  // byte offset just past the run
    bool loaded = CachePrepareDirectRead(p->cache, p->fatStart + s, count) &&
                  ReadSectors(p->device, p->fatStart + s, count, run.data()) == 0;
    if (loaded && p->fatType != kFat12) {
      // 16- and 32-bit entries never straddle a sector, so every entry that starts in the run
      // ends in it: count the zero words in one tight loop.
      const uint32_t width = p->fatType == kFat32 ? 4 : 2;
      const uint64_t lastInRun = std::min<uint64_t>(last, runEnd / width - 1);
      if (lastInRun >= cluster) {
        const uint8_t* at = run.data() + (uint64_t{cluster} * width - uint64_t{s} * kSectorSize);
        const uint8_t* end = at + (lastInRun - cluster + 1) * width;
        if (width == 4) {
          for (; at < end; at += 4) free += Load32(at) == 0;
        } else {
          for (; at < end; at += 2) free += Load16(at) == 0;
        }
        cluster = static_cast<uint32_t>(lastInRun + 1);
      }
      continue;
    }
    for (; cluster <= last; ++cluster) {
      uint64_t offset = EntryOffset(p, cluster);
      uint64_t width = p->fatType == kFat32 ? 4 : 2;
      if (offset + width > runEnd) break;
      uint32_t value;
      if (!loaded || offset + width > runEnd) {
        value = FatGet(p, cluster);
      } else {
        const uint8_t* b = run.data() + (offset - uint64_t{s} * kSectorSize);
        value = p->fatType == kFat12 ? DecodeFat12(cluster, b[0], b[1]) : DecodeWide(p, b);
      }
      if (value == 0) ++free;
    }
  }
  // Entries that the runs did not cover (a table shorter than its clusters).
  for (; cluster <= last; ++cluster) {
    if (FatGet(p, cluster) == 0) ++free;
  }
  return free;
}
