// Hand-made FAT volumes with exactly the geometry a test asks for (cluster counts at the type
// boundaries, chosen table flags), formatted just enough to mount: boot sector, media entries,
// an empty root.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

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
  std::memcpy(&b[3], g.oem, std::strlen(g.oem) < 8 ? std::strlen(g.oem) : 8);
  Store16(&b[11], g.bytesPerSector);
  b[13] = g.sectorsPerCluster;
  Store16(&b[14], g.reserved);
  b[16] = g.fats;
  Store16(&b[17], g.fat32Layout() ? 0 : g.rootEntries);
  uint32_t total = g.totalSectors();
  if (total < 65536 && !g.fat32Layout()) {
    Store16(&b[19], static_cast<uint16_t>(total));
  } else {
    Store32(&b[32], total);
  }
  b[21] = 0xF8;
  if (g.fat32Layout()) {
    Store32(&b[36], g.sectorsPerFat());
    b[40] = g.extendedFlags;
    Store32(&b[44], 2);
    std::memcpy(&b[82], "FAT32   ", 8);
  } else {
    Store16(&b[22], static_cast<uint16_t>(g.sectorsPerFat()));
    std::memcpy(&b[54], g.bits == 12 ? "FAT12   " : "FAT16   ", 8);
  }
  b[510] = 0x55, b[511] = 0xAA;
  return b;
}

// Writes the boot sector and the first table entries (media mark, end mark, FAT32 root) into
// every table copy.
inline bool FormatSynthetic(SectorDevice* device, const Geometry& g) {
  std::vector<uint8_t> boot = BootSector(g);
  if (!WriteSectors(device, 0, 1, boot.data())) return false;
  std::vector<uint8_t> first(512, 0);
  if (g.bits == 12) {
    first[0] = 0xF8, first[1] = 0xFF, first[2] = 0xFF;
  } else if (g.bits == 16) {
    Store16(&first[0], 0xFFF8), Store16(&first[2], 0xFFFF);
  } else {
    Store32(&first[0], 0x0FFFFFF8), Store32(&first[4], 0x0FFFFFFF), Store32(&first[8], 0x0FFFFFFF);
  }
  for (uint32_t i = 0; i < g.fats; ++i) {
    if (!WriteSectors(device, g.reserved + i * g.sectorsPerFat(), 1, first.data())) return false;
  }
  return true;
}
