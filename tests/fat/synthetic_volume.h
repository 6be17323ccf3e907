// SPDX-License-Identifier: GPL-3.0-or-later
// Hand-made FAT volumes with exactly the geometry a test asks for (cluster counts at the type
// boundaries, chosen table flags), formatted just enough to mount: boot sector, media entries,
// an empty root.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fat/boot_sector.h"
#include "fat/le_bytes.h"
#include "volume/sector_device.h"

struct Geometry {
  uint32_t clusters = 100;  // data clusters wanted
  int bits = 12;            // table width the layout is sized for
  uint8_t sectorsPerCluster = 1;
  uint16_t bytesPerSector = 512;
  uint16_t reserved = 1;
  uint8_t fats = 2;
  uint16_t rootEntries = 512;  // FAT12/16 layouts
  uint8_t extendedFlags = 0;   // FAT32 layouts
  const char* oem = "MSDOS5.0";
  uint32_t extraTableSectors = 0;  // added to the table size
  bool fat32Layout() const { return bits == 32; }
  uint32_t sectorsPerFat() const {
    uint64_t bytes = (uint64_t{clusters} + 2) * bits / 8 + 1;
    return static_cast<uint32_t>((bytes + 511) / 512) + extraTableSectors;
  }
  uint32_t rootSectors() const { return fat32Layout() ? 0 : rootEntries / 16; }
  uint32_t dataStart() const { return reserved + fats * sectorsPerFat() + rootSectors(); }
  uint32_t totalSectors() const {
    return dataStart() + clusters * (uint32_t{bytesPerSector} * sectorsPerCluster / 512);
  }
};

// The 512-byte boot sector for `g`.
inline std::vector<uint8_t> BootSector(const Geometry& g) {
  std::vector<uint8_t> b(512, 0);
  b[0] = 0xEB, b[1] = 0x3C, b[2] = 0x90;
  std::memcpy(&b[kBootOemName], g.oem, std::min<size_t>(std::strlen(g.oem), kBootOemNameLength));
  Store16(&b[kBootBytesPerSector], g.bytesPerSector);
  b[kBootSectorsPerCluster] = g.sectorsPerCluster;
  Store16(&b[kBootReservedSectors], g.reserved);
  b[kBootFatCount] = g.fats;
  Store16(&b[kBootRootEntries], g.fat32Layout() ? 0 : g.rootEntries);
  uint32_t total = g.totalSectors();
  if (total < 65536 && !g.fat32Layout()) {
    Store16(&b[kBootTotalSectors16], static_cast<uint16_t>(total));
  } else {
    Store32(&b[kBootTotalSectors32], total);
  }
  b[kBootMedia] = 0xF8;
  if (g.fat32Layout()) {
    Store32(&b[kBootSectorsPerFat32], g.sectorsPerFat());
    b[kBootExtendedFlags] = g.extendedFlags;
    Store32(&b[kBootRootCluster], 2);
    std::memcpy(&b[kExtendedRecord32 + kExtendedFsType], "FAT32   ", 8);
  } else {
    Store16(&b[kBootSectorsPerFat16], static_cast<uint16_t>(g.sectorsPerFat()));
    std::memcpy(&b[kExtendedRecord16 + kExtendedFsType], g.bits == 12 ? "FAT12   " : "FAT16   ", 8);
  }
  b[kBootSignature] = 0x55, b[kBootSignature + 1] = 0xAA;
  return b;
}

// Writes the boot sector and the first table entries (media mark, end mark, FAT32 root) into
// every table copy.
inline bool FormatSynthetic(SectorDevice* device, const Geometry& g) {
  std::vector<uint8_t> boot = BootSector(g);
  if (WriteSectors(device, 0, 1, boot.data()) != 0) return false;
  std::vector<uint8_t> first(512, 0);
  if (g.bits == 12) {
    first[0] = 0xF8, first[1] = 0xFF, first[2] = 0xFF;
  } else if (g.bits == 16) {
    Store16(&first[0], 0xFFF8), Store16(&first[2], 0xFFFF);
  } else {
    Store32(&first[0], 0x0FFFFFF8), Store32(&first[4], 0x0FFFFFFF), Store32(&first[8], 0x0FFFFFFF);
  }
  for (uint32_t i = 0; i < g.fats; ++i) {
    if (WriteSectors(device, g.reserved + i * g.sectorsPerFat(), 1, first.data()) != 0)
      return false;
  }
  return true;
}
