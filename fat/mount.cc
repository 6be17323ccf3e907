// SPDX-License-Identifier: GPL-3.0-or-later
#include "fat/mount.h"

#include <cstring>
#include <new>

#include "fat/allocation_table.h"
#include "fat/boot_sector.h"
#include "fat/le_bytes.h"
#include "platform/secure_buffer.h"

namespace {


bool HasFatText(const uint8_t* s, uint32_t at) { return std::memcmp(s + at, "FAT", 3) == 0; }

uint32_t PartitionStart(const uint8_t* s) {
  if (HasFatText(s, kExtendedRecord16 + kExtendedFsType) ||
      HasFatText(s, kExtendedRecord32 + kExtendedFsType))
    return 0;
  for (uint32_t i = 0; i < 4; ++i) {
    const uint8_t* e = s + kBootPartitionTable + 16 * i;
    if (e[0] == 0x80) return Load32(e + 8);
  }
  for (uint32_t i = 0; i < 4; ++i) {
    const uint8_t* e = s + kBootPartitionTable + 16 * i;
    if (e[4] != 0) return Load32(e + 8);
  }
  return 0;
}

bool ValidFsInfo(SectorDevice* device, uint32_t sector) {
  SecureBuffer b(kSectorSize);
  if (ReadSectors(device, sector, 1, b.data()) != 0) return false;
  return Load32(b.data()) == 0x41615252 && Load32(b.data() + 484) == 0x61417272 &&
         Load32(b.data() + 508) == 0xAA550000;
}

// Fills the geometry from the boot sector at `start`. false when it would make the engine
// address sectors outside the volume or outside the tables.
bool DeriveGeometry(FatPartition* p, const uint8_t* boot, uint32_t start) {
  uint64_t spc =
      (uint64_t{Load16(boot + kBootBytesPerSector)} * boot[kBootSectorsPerCluster]) / 512;
  if (spc == 0) return false;
  uint64_t reserved = Load16(boot + kBootReservedSectors);
  uint64_t fats = boot[kBootFatCount];
  uint64_t perFat = Load16(boot + kBootSectorsPerFat16);
  if (perFat == 0) perFat = Load32(boot + kBootSectorsPerFat32);
  uint64_t rootSectors = Load16(boot + kBootRootEntries) / 16;
  uint64_t total = Load16(boot + kBootTotalSectors16);
  if (total == 0) total = Load32(boot + kBootTotalSectors32);
  if (fats == 0 || perFat == 0) return false;
  uint64_t dataStart = reserved + fats * perFat + rootSectors;
  if (dataStart > total || start + total > 0xFFFFFFFFull) return false;
  uint64_t clusters = (total - dataStart) / spc;

  p->sectorsPerCluster = static_cast<uint32_t>(spc);
  p->bytesPerCluster = static_cast<uint32_t>(spc * 512);
  p->clusterCount = static_cast<uint32_t>(clusters);
  // A boot sector laid out for FAT32 (no 16-bit table size, a 32-bit one and a root cluster) is
  // FAT32 whatever its cluster count, as other systems read it: formatters make such volumes
  // below some 260 MiB. Otherwise the cluster count decides.
  bool fat32Layout = Load16(boot + kBootSectorsPerFat16) == 0 &&
                     Load32(boot + kBootSectorsPerFat32) != 0 &&
                     Load32(boot + kBootRootCluster) != 0;
  p->fatType = fat32Layout         ? kFat32
               : clusters <= 4084  ? kFat12
               : clusters <= 65524 ? kFat16
                                   : kFat32;
  uint64_t bits = p->fatType == kFat12 ? 12 : p->fatType == kFat16 ? 16 : 32;
  if ((clusters + 2) * bits > perFat * 512 * 8) return false;  // the table cannot hold them

  p->firstFatSector = static_cast<uint32_t>(start + reserved);
  p->sectorsPerFat = static_cast<uint32_t>(perFat);
  p->fatCount = static_cast<uint32_t>(fats);
  p->rootDirStart = static_cast<uint32_t>(start + reserved + fats * perFat);
  p->firstDataSector = static_cast<uint32_t>(p->rootDirStart + rootSectors);
  p->fatStart = p->firstFatSector;
  p->mirrorFats = true;
  p->rootCluster = 0;
  if (p->fatType == kFat32) {
    uint8_t flags = boot[kBootExtendedFlags];
    if (flags & 0x80) {
      uint32_t active = flags & 0x0F;
      if (active >= fats) return false;
      p->fatStart = static_cast<uint32_t>(p->firstFatSector + active * perFat);
      p->mirrorFats = false;
    }
    p->rootCluster = Load32(boot + kBootRootCluster);
    if (!IsDataCluster(p, p->rootCluster)) return false;
    uint32_t info = Load16(boot + kBootFsInfoSector);
    if (info != 0 && info < reserved && ValidFsInfo(p->device, start + info)) {
      p->fsInfoSector = start + info;
    }
  }
  return true;
}

}  // namespace

FatPartition* MountPartition(SectorDevice* device, uint32_t pageCount) {
  SecureBuffer sector(kSectorSize);
  if (ReadSectors(device, 0, 1, sector.data()) != 0) return nullptr;
  if (std::memcmp(sector.data() + kBootOemName, "MSDOS5", 6) != 0) {
    sector.Wipe();
    return nullptr;
  }
  if (sector[kBootSignature] != 0x55 || sector[kBootSignature + 1] != 0xAA) return nullptr;
  uint32_t start = PartitionStart(sector.data());
  if (ReadSectors(device, start, 1, sector.data()) != 0) return nullptr;

  FatPartition* p = new (std::nothrow) FatPartition;
  if (p == nullptr) return nullptr;
  p->device = device;
  if (!DeriveGeometry(p, sector.data(), start)) {
    delete p;
    return nullptr;
  }
  p->nextFreeHint = 2;
  p->cache = CreateSectorCache(device, pageCount);
  if (p->cache == nullptr) {
    delete p;
    return nullptr;
  }
  CacheSetTableRange(p->cache, p->firstFatSector, p->fatCount * p->sectorsPerFat);
  p->currentDir = p->rootCluster;
  p->freeClusters = CountFreeClusters(p);
  p->liveFreeClusters = p->freeClusters;
  p->fsInfoStale = false;
  return p;
}

bool UnmountPartition(FatPartition* partition) {
  if (partition == nullptr) return true;
  bool ok = CommitChanges(partition);
  DestroySectorCache(partition->cache);
  delete partition;
  return ok;
}
