// SPDX-License-Identifier: GPL-3.0-or-later
#include "fat/format.h"

#include <errno.h>
#include <sys/random.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "fat/boot_sector.h"
#include "fat/le_bytes.h"

namespace {

constexpr uint32_t kMaxFat12Clusters = 4084;
constexpr uint32_t kMaxFat16Clusters = 65524;
constexpr uint32_t kMaxFat32Clusters = 0x0FFFFFF5;
constexpr uint32_t kFat16RootEntries = 512;
constexpr uint32_t kFat32ReservedSectors = 32;
constexpr uint32_t kFat32FsInfoSector = 1;
constexpr uint32_t kFat32BackupBootSector = 6;
constexpr uint8_t kMediaFixedDisk = 0xF8;
constexpr uint32_t kDirEntryBytes = 32;
constexpr uint32_t kWriteRunSectors = 256;  // zeroed sectors written at a time

// FSInfo sector fields.
constexpr uint32_t kFsInfoLeadSignature = 0;      // 0x41615252
constexpr uint32_t kFsInfoStructSignature = 484;  // 0x61417272
constexpr uint32_t kFsInfoFreeCount = 488;
constexpr uint32_t kFsInfoNextFree = 492;
constexpr uint32_t kFsInfoTrailSignature = 508;   // 0xAA550000

// Sectors per cluster FAT16 and FAT32 volumes usually have by volume size in
// sectors; 0 where the type does not suit the size.
uint32_t RecommendedFat16Cluster(uint64_t sectors) {
  if (sectors <= 8400) return 0;
  if (sectors <= 32680) return 2;
  if (sectors <= 262144) return 4;
  if (sectors <= 524288) return 8;
  if (sectors <= 1048576) return 16;
  if (sectors <= 2097152) return 32;
  if (sectors <= 4194304) return 64;
  return 0;
}

uint32_t RecommendedFat32Cluster(uint64_t sectors) {
  if (sectors <= 66600) return 0;
  if (sectors <= 532480) return 1;
  if (sectors <= 16777216) return 8;
  if (sectors <= 33554432) return 16;
  if (sectors <= 67108864) return 32;
  return 64;
}

// The layout of `bits` with `spc` sectors per cluster: the table size found by iterating until
// it holds every cluster it leaves room for. false when the cluster count is outside the type's
// range.
bool TryLayout(uint64_t sectors, int bits, uint32_t spc, FatLayout* layout) {
  FatLayout l;
  l.fatBits = bits;
  l.sectorsPerCluster = spc;
  l.reservedSectors = bits == 32 ? kFat32ReservedSectors : 1;
  l.rootEntries = bits == 32 ? 0 : kFat16RootEntries;
  const uint32_t rootSectors = l.rootEntries * kDirEntryBytes / kSectorSize;
  uint32_t fatSectors = 1;
  uint64_t clusters = 0;
  for (int round = 0; round < 64; ++round) {
    const uint64_t overhead = l.reservedSectors + 2ull * fatSectors + rootSectors;
    if (overhead >= sectors) return false;
    clusters = (sectors - overhead) / spc;
    const uint64_t tableBytes = bits == 12 ? (clusters + 2) * 3 / 2 + 1 : (clusters + 2) * (bits / 8);
    const uint32_t needed = static_cast<uint32_t>((tableBytes + kSectorSize - 1) / kSectorSize);
    if (needed <= fatSectors) break;
    fatSectors = needed;
  }
  const uint64_t low = bits == 12 ? 1 : bits == 16 ? kMaxFat12Clusters + 1 : kMaxFat16Clusters + 1;
  const uint64_t high = bits == 12 ? kMaxFat12Clusters : bits == 16 ? kMaxFat16Clusters
                                                                    : kMaxFat32Clusters;
  if (clusters < low || clusters > high) return false;
  l.sectorsPerFat = fatSectors;
  l.clusterCount = static_cast<uint32_t>(clusters);
  l.firstDataSector = l.reservedSectors + 2 * fatSectors + rootSectors;
  *layout = l;
  return true;
}

// The smallest cluster (from `first` sectors up, powers of two to 128) that gives `bits` a valid
// layout.
bool SmallestFitting(uint64_t sectors, int bits, uint32_t first, FatLayout* layout) {
  for (uint32_t spc = std::max<uint32_t>(first, 1); spc <= 128; spc *= 2)
    if (TryLayout(sectors, bits, spc, layout)) return true;
  return false;
}

bool FillRandom(uint8_t* out, size_t length) {
  while (length > 0) {
    const ssize_t n = getrandom(out, length, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

void BootSector(const FatLayout& l, uint64_t sectors, const std::string& label, uint32_t serial,
                uint8_t* boot) {
  std::memset(boot, 0, kSectorSize);
  const bool fat32 = l.fatBits == 32;
  boot[0] = 0xEB;
  boot[1] = fat32 ? 0x58 : 0x3C;
  boot[2] = 0x90;
  std::memcpy(boot + kBootOemName, "MSDOS5.0", kBootOemNameLength);
  Store16(boot + kBootBytesPerSector, kSectorSize);
  boot[kBootSectorsPerCluster] = static_cast<uint8_t>(l.sectorsPerCluster);
  Store16(boot + kBootReservedSectors, static_cast<uint16_t>(l.reservedSectors));
  boot[kBootFatCount] = 2;
  Store16(boot + kBootRootEntries, static_cast<uint16_t>(l.rootEntries));
  if (sectors < 65536 && !fat32)
    Store16(boot + kBootTotalSectors16, static_cast<uint16_t>(sectors));
  else
    Store32(boot + kBootTotalSectors32, static_cast<uint32_t>(sectors));
  boot[kBootMedia] = kMediaFixedDisk;
  Store16(boot + 24, 63);   // sectors per track (no meaning here, as mkfs.fat writes them)
  Store16(boot + 26, 255);  // heads
  uint8_t* record = boot + (fat32 ? kExtendedRecord32 : kExtendedRecord16);
  if (fat32) {
    Store32(boot + kBootSectorsPerFat32, l.sectorsPerFat);
    Store32(boot + kBootRootCluster, 2);
    Store16(boot + kBootFsInfoSector, kFat32FsInfoSector);
    Store16(boot + kBootBackupSector, kFat32BackupBootSector);
  } else {
    Store16(boot + kBootSectorsPerFat16, static_cast<uint16_t>(l.sectorsPerFat));
  }
  record[0] = 0x80;  // drive number: a fixed disk
  record[kExtendedSignature] = kExtendedRecordMark;
  Store32(record + kExtendedSerial, serial);
  std::memset(record + kExtendedLabel, ' ', kExtendedLabelLength);
  const std::string name = label.empty() ? "NO NAME" : label;
  for (size_t i = 0; i < name.size() && i < kExtendedLabelLength; ++i)
    record[kExtendedLabel + i] = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(name[i])));
  const char* type = fat32 ? "FAT32   " : l.fatBits == 16 ? "FAT16   " : "FAT12   ";
  std::memcpy(record + kExtendedFsType, type, 8);
  boot[kBootSignature] = 0x55;
  boot[kBootSignature + 1] = 0xAA;
}

// Writes `count` zero sectors from `first`.
int WriteZeros(SectorDevice* device, uint64_t first, uint64_t count) {
  static const std::vector<uint8_t> zeros(kWriteRunSectors * kSectorSize, 0);
  for (uint64_t done = 0; done < count;) {
    const uint64_t run = std::min<uint64_t>(kWriteRunSectors, count - done);
    const int result = WriteSectors(device, first + done, run, zeros.data());
    if (result != 0) return result;
    done += run;
  }
  return 0;
}

}  // namespace

bool PlanFatLayout(uint64_t sectors, const FatFormatOptions& options, FatLayout* layout,
                   std::string* error) {
  const int asked = options.fatBits;
  if (asked != 0 && asked != 12 && asked != 16 && asked != 32) {
    *error = "FAT12, FAT16 or FAT32 can be made.";
    return false;
  }
  if (sectors > 0xFFFFFFFFull) {
    *error = "FAT holds at most 2 TiB.";
    return false;
  }
  bool planned = false;
  if (asked == 32 || (asked == 0 && sectors > 1048576)) {  // FAT32 from 512 MiB
    const uint32_t spc = RecommendedFat32Cluster(sectors);
    planned = (spc != 0 && TryLayout(sectors, 32, spc, layout)) ||
              SmallestFitting(sectors, 32, 1, layout);
  }
  if (!planned && (asked == 16 || asked == 0)) {
    const uint32_t spc = RecommendedFat16Cluster(sectors);
    planned = (spc != 0 && TryLayout(sectors, 16, spc, layout)) ||
              (asked == 16 && SmallestFitting(sectors, 16, 1, layout));
  }
  if (!planned && (asked == 12 || asked == 0)) planned = SmallestFitting(sectors, 12, 1, layout);
  if (!planned && asked == 0) planned = SmallestFitting(sectors, 32, 1, layout);
  if (!planned) {
    *error = asked != 0 ? "A FAT" + std::to_string(asked) + " file system does not fit in " +
                              std::to_string(sectors) + " sectors."
                        : "No FAT file system fits in " + std::to_string(sectors) + " sectors.";
    return false;
  }
  return true;
}

bool FormatFat(SectorDevice* device, uint64_t sectors, const FatFormatOptions& options,
               FatLayout* layout, std::string* error) {
  if (!PlanFatLayout(sectors, options, layout, error)) return false;
  const FatLayout& l = *layout;
  uint32_t serial = options.serial;
  while (serial == 0) {
    if (!FillRandom(reinterpret_cast<uint8_t*>(&serial), sizeof serial)) {
      *error = "Cannot get random bytes.";
      return false;
    }
  }
  auto failed = [&](int result) {
    *error = std::string("Cannot write the file system: ") + std::strerror(-result);
    return false;
  };
  // Everything before the data area starts out zero: reserved sectors, tables, root folder. On
  // FAT32 the root folder is cluster 2, at the data area's start.
  const uint64_t metadata =
      l.firstDataSector + (l.fatBits == 32 ? uint64_t{l.sectorsPerCluster} : 0);
  if (int result = WriteZeros(device, 0, metadata); result != 0) return failed(result);
  uint8_t sector[kSectorSize];
  // The tables' first entries: the media byte and end-of-chain marks (FAT32: the root's too).
  for (uint64_t table = 0; table < 2; ++table) {
    std::memset(sector, 0, sizeof sector);
    if (l.fatBits == 12) {
      sector[0] = kMediaFixedDisk;
      sector[1] = 0xFF;
      sector[2] = 0xFF;
    } else if (l.fatBits == 16) {
      Store16(sector, 0xFF00 | kMediaFixedDisk);
      Store16(sector + 2, 0xFFFF);
    } else {
      Store32(sector, 0x0FFFFF00 | kMediaFixedDisk);
      Store32(sector + 4, 0x0FFFFFFF);
      Store32(sector + 8, 0x0FFFFFFF);
    }
    if (int result = WriteSectors(device, l.reservedSectors + table * l.sectorsPerFat,
                                  1, sector);
        result != 0)
      return failed(result);
  }
  if (l.fatBits == 32) {
    std::memset(sector, 0, sizeof sector);
    Store32(sector + kFsInfoLeadSignature, 0x41615252);
    Store32(sector + kFsInfoStructSignature, 0x61417272);
    Store32(sector + kFsInfoFreeCount, l.clusterCount - 1);  // all but the root's
    Store32(sector + kFsInfoNextFree, 3);
    Store32(sector + kFsInfoTrailSignature, 0xAA550000);
    if (int result = WriteSectors(device, kFat32FsInfoSector, 1, sector); result != 0)
      return failed(result);
    if (int result = WriteSectors(device, kFat32BackupBootSector + 1, 1, sector); result != 0)
      return failed(result);
  }
  // The root folder's label entry, when there is a label.
  if (!options.label.empty()) {
    std::memset(sector, 0, sizeof sector);
    std::memset(sector, ' ', 11);
    for (size_t i = 0; i < options.label.size() && i < 11; ++i)
      sector[i] = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(options.label[i])));
    sector[11] = 0x08;  // volume label
    const uint64_t root = l.fatBits == 32 ? l.firstDataSector
                                          : l.reservedSectors + 2ull * l.sectorsPerFat;
    if (int result = WriteSectors(device, root, 1, sector); result != 0) return failed(result);
  }
  // The boot sector last, so that an interrupted format leaves no file system that mounts.
  BootSector(l, sectors, options.label, serial, sector);
  if (l.fatBits == 32) {
    if (int result = WriteSectors(device, kFat32BackupBootSector, 1, sector); result != 0)
      return failed(result);
  }
  if (int result = WriteSectors(device, 0, 1, sector); result != 0) return failed(result);
  if (int result = SyncSectors(device); result != 0) return failed(result);
  return true;
}
