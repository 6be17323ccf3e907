// SPDX-License-Identifier: GPL-3.0-or-later
#include "fs/fat_image.h"

#include <cerrno>
#include <cstring>

#include "fat/boot_sector.h"
#include "fat/le_bytes.h"
#include "fat/volume_span.h"
#include "volume/sector_device.h"

namespace {

const char kMountableOem[] = "MSDOS5.0";
static_assert(sizeof kMountableOem - 1 == kBootOemNameLength);
// Boot sectors that carry 55 AA but hold no FAT: the OEM name is these file systems' mark.
const char* const kOtherFileSystems[] = {"NTFS    ", "EXFAT   "};

}  // namespace

void PrepareFatImageStart(uint8_t* image, size_t length) {
  auto patch = [&](size_t sector) {
    uint8_t* boot = image + sector * kSectorSize;
    if ((sector + 1) * kSectorSize > length || boot[kBootSignature] != 0x55 ||
        boot[kBootSignature + 1] != 0xAA)
      return false;
    // Other file systems (exFAT keeps zeros where FAT's parameter block lies) keep their name.
    if (Load16(boot + kBootBytesPerSector) != kSectorSize) return false;
    std::memcpy(boot + kBootOemName, kMountableOem, kBootOemNameLength);
    return true;
  };
  if (length < kSectorSize) return;
  for (const char* other : kOtherFileSystems) {
    if (std::memcmp(image + kBootOemName, other, kBootOemNameLength) == 0) return;
  }
  if (!patch(0)) return;
  const uint16_t reserved = Load16(image + kBootReservedSectors);
  const uint16_t backup = Load16(image + kBootBackupSector);
  if (Load16(image + kBootSectorsPerFat16) == 0 && backup != 0 && backup < reserved) patch(backup);
}


FsStatus SpanFatImage(SectorDevice& device, uint64_t sectors, uint64_t* mostSectors) {
  std::string error;
  const int result = SpanFatVolume(&device, sectors, mostSectors, &error);
  if (result == 0) return FsStatus::Ok();
  return FsStatus(result == -EINVAL ? EINVAL : EIO, error);
}
