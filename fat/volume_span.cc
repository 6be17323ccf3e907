// SPDX-License-Identifier: GPL-3.0-or-later
#include "fat/volume_span.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "fat/boot_sector.h"
#include "fat/le_bytes.h"

namespace {

constexpr uint32_t kMaxFat12Clusters = 4084;
constexpr uint32_t kMaxFat16Clusters = 65524;
constexpr uint32_t kMaxFat32Clusters = 0x0FFFFFF5;
constexpr uint32_t kFirstCluster = 2;
constexpr uint32_t kFsInfoLeadMark = 0x41615252;  // FSInfo's signatures at 0 and 484
constexpr uint32_t kFsInfoMark = 0x61417272;
constexpr uint32_t kFsInfoStructSignature = 484;
constexpr uint32_t kFsInfoFreeCount = 488;  // FSInfo: free clusters, 0xFFFFFFFF unknown
constexpr uint32_t kFsInfoNextFree = 492;   // FSInfo: where to look for a free cluster
constexpr uint32_t kFsInfoUnknown = 0xFFFFFFFF;

struct Shape {
  int bits = 0;
  uint32_t spc = 0;
  uint32_t reserved = 0;
  uint32_t fats = 0;
  uint32_t sectorsPerFat = 0;
  uint64_t firstData = 0;
  uint64_t total = 0;
  uint64_t clusters = 0;
  uint32_t fsInfo = 0;  // FAT32; 0 = none
  uint32_t backup = 0;  // FAT32; 0 = none
};

bool ReadShape(const uint8_t* boot, Shape* s) {
  if (boot[kBootSignature] != 0x55 || boot[kBootSignature + 1] != 0xAA ||
      Load16(boot + kBootBytesPerSector) != kSectorSize)
    return false;
  s->spc = boot[kBootSectorsPerCluster];
  s->reserved = Load16(boot + kBootReservedSectors);
  s->fats = boot[kBootFatCount];
  if (s->spc == 0 || (s->spc & (s->spc - 1)) != 0 || s->reserved == 0 || s->fats == 0 ||
      s->fats > 2)
    return false;
  const uint32_t rootEntries = Load16(boot + kBootRootEntries);
  const uint32_t fat16Length = Load16(boot + kBootSectorsPerFat16);
  s->sectorsPerFat = fat16Length != 0 ? fat16Length : Load32(boot + kBootSectorsPerFat32);
  const uint16_t total16 = Load16(boot + kBootTotalSectors16);
  s->total = total16 != 0 ? total16 : Load32(boot + kBootTotalSectors32);
  const uint32_t rootSectors = (rootEntries * 32 + kSectorSize - 1) / kSectorSize;
  s->firstData = uint64_t{s->reserved} + uint64_t{s->fats} * s->sectorsPerFat + rootSectors;
  if (s->sectorsPerFat == 0 || s->total <= s->firstData) return false;
  s->clusters = (s->total - s->firstData) / s->spc;
  s->bits = fat16Length == 0 ? 32 : s->clusters <= kMaxFat12Clusters ? 12 : 16;
  if (s->bits == 32) {
    s->fsInfo = Load16(boot + kBootFsInfoSector);
    s->backup = Load16(boot + kBootBackupSector);
    if (s->fsInfo >= s->reserved) s->fsInfo = 0;
    if (s->backup >= s->reserved) s->backup = 0;
  }
  return true;
}

// The most clusters the type and the tables can count.
uint64_t MostClusters(const Shape& s) {
  const uint64_t room = uint64_t{s.sectorsPerFat} * kSectorSize * 8 / s.bits - kFirstCluster;
  const uint64_t type = s.bits == 12 ? kMaxFat12Clusters : s.bits == 16 ? kMaxFat16Clusters
                                                                        : kMaxFat32Clusters;
  return std::min(room, type);
}

uint64_t LeastClusters(const Shape& s) {
  return s.bits == 12 ? 1 : s.bits == 16 ? kMaxFat12Clusters + 1 : kMaxFat16Clusters + 1;
}

uint32_t Entry(const uint8_t* table, int bits, uint64_t n) {
  if (bits == 12) {
    const uint16_t pair = Load16(table + n * 3 / 2);
    return (n & 1) != 0 ? pair >> 4 : pair & 0xFFF;
  }
  return bits == 16 ? Load16(table + n * 2) : Load32(table + n * 4) & 0x0FFFFFFF;
}

void Free(uint8_t* table, int bits, uint64_t n) {
  if (bits == 12) {
    uint8_t* at = table + n * 3 / 2;
    const uint16_t pair = Load16(at);
    Store16(at, static_cast<uint16_t>((n & 1) != 0 ? pair & 0x000F : pair & 0xF000));
  } else if (bits == 16) {
    Store16(table + n * 2, 0);
  } else {
    Store32(table + n * 4, Load32(table + n * 4) & 0xF0000000);
  }
}

std::string WriteFailure(int result) {
  return std::string("Cannot write the file system: ") + std::strerror(-result);
}

}  // namespace

int SpanFatVolume(SectorDevice* device, uint64_t sectors, uint64_t* mostSectors,
                  std::string* error) {
  if (mostSectors != nullptr) *mostSectors = 0;
  uint8_t boot[kSectorSize];
  if (int r = ReadSectors(device, 0, 1, boot); r != 0) {
    *error = std::string("Cannot read the file system: ") + std::strerror(-r);
    return r;
  }
  Shape s;
  if (!ReadShape(boot, &s)) {
    *error = "The image holds no FAT file system.";
    return -EINVAL;
  }
  if (sectors == s.total) return 0;
  // The tables, read whole: every entry between the old and the new end is looked at.
  std::vector<uint8_t> table(uint64_t{s.sectorsPerFat} * kSectorSize);
  if (int r = ReadSectors(device, s.reserved, s.sectorsPerFat, table.data()); r != 0) {
    *error = std::string("Cannot read the file system: ") + std::strerror(-r);
    return r;
  }
  uint64_t least = LeastClusters(s);
  // A shrink keeps every cluster up to the last one in use.
  if (sectors < s.total) {
    for (uint64_t c = s.clusters; c > 0; --c) {
      if (Entry(table.data(), s.bits, c + 1) != 0) {
        least = std::max(least, c);
        break;
      }
    }
  }
  const uint64_t most = MostClusters(s);
  const uint64_t clusters = sectors > s.firstData ? (sectors - s.firstData) / s.spc : 0;
  if (clusters < least || clusters > most || sectors > 0xFFFFFFFFull) {
    if (mostSectors != nullptr && most >= least)
      *mostSectors = std::min<uint64_t>(s.firstData + (most + 1) * s.spc - 1, 0xFFFFFFFFull);
    *error = "The FAT" + std::to_string(s.bits) + " file system cannot span " +
             std::to_string(sectors) + " sectors: its tables count at most " +
             std::to_string(most) + " clusters.";
    return -EINVAL;
  }
  for (uint64_t c = s.clusters; c < clusters; ++c) Free(table.data(), s.bits, c + kFirstCluster);
  for (uint32_t copy = 0; copy < s.fats; ++copy) {
    if (int r = WriteSectors(device, s.reserved + uint64_t{copy} * s.sectorsPerFat,
                             s.sectorsPerFat, table.data());
        r != 0) {
      *error = WriteFailure(r);
      return r;
    }
  }
  if (s.bits != 32 && sectors < 65536) {
    Store16(boot + kBootTotalSectors16, static_cast<uint16_t>(sectors));
    Store32(boot + kBootTotalSectors32, 0);
  } else {
    Store16(boot + kBootTotalSectors16, 0);
    Store32(boot + kBootTotalSectors32, static_cast<uint32_t>(sectors));
  }
  if (s.fsInfo != 0) {
    uint8_t info[kSectorSize];
    if (int r = ReadSectors(device, s.fsInfo, 1, info); r != 0) {
      *error = std::string("Cannot read the file system: ") + std::strerror(-r);
      return r;
    }
    // Kept in step only where the sector is FSInfo's.
    if (Load32(info) == kFsInfoLeadMark && Load32(info + kFsInfoStructSignature) == kFsInfoMark) {
      const uint32_t free = Load32(info + kFsInfoFreeCount);
      const int64_t changed = static_cast<int64_t>(clusters) - static_cast<int64_t>(s.clusters);
      if (free != kFsInfoUnknown && free <= s.clusters)
        Store32(info + kFsInfoFreeCount,
                static_cast<uint32_t>(static_cast<int64_t>(free) + changed));
      else
        Store32(info + kFsInfoFreeCount, kFsInfoUnknown);
      // A hint past the new end (after a shrink) points at no cluster.
      const uint32_t next = Load32(info + kFsInfoNextFree);
      if (next != kFsInfoUnknown && next >= clusters + kFirstCluster)
        Store32(info + kFsInfoNextFree, kFsInfoUnknown);
      if (int r = WriteSectors(device, s.fsInfo, 1, info); r != 0) {
        *error = WriteFailure(r);
        return r;
      }
    }
  }
  if (s.backup != 0) {
    if (int r = WriteSectors(device, s.backup, 1, boot); r != 0) {
      *error = WriteFailure(r);
      return r;
    }
  }
  if (int r = SyncSectors(device); r != 0) {
    *error = WriteFailure(r);
    return r;
  }
  if (int r = WriteSectors(device, 0, 1, boot); r != 0) {
    *error = WriteFailure(r);
    return r;
  }
  if (int r = SyncSectors(device); r != 0) {
    *error = WriteFailure(r);
    return r;
  }
  return 0;
}
