// SPDX-License-Identifier: GPL-3.0-or-later
// A new, empty FAT12, FAT16 or FAT32 file system written onto a sector device: boot sector, the
// two allocation tables and the root folder (on FAT32 also the FSInfo sector and the backup boot
// sector at 6). Only those sectors are written; the data area keeps whatever the device holds
// (a new container's random bytes), as free clusters may.
//
// The type and cluster size are the usual ones for the volume's size: FAT12
// below 4 MiB or so (fewer than 4085 clusters), FAT16 up to 512 MiB, FAT32 from there, with the
// cluster sizes of its tables; one may be asked for instead.
#pragma once
#include <cstdint>
#include <string>

#include "volume/sector_device.h"

struct FatFormatOptions {
  int fatBits = 0;          // 12, 16 or 32; 0 = by size
  std::string label;        // up to 11 characters, stored in upper case; empty = "NO NAME"
  uint32_t serial = 0;      // the volume serial number; 0 = a random one
};

// What the formatter wrote.
struct FatLayout {
  int fatBits = 0;
  uint32_t sectorsPerCluster = 0;
  uint32_t reservedSectors = 0;
  uint32_t sectorsPerFat = 0;
  uint32_t rootEntries = 0;  // 0 on FAT32
  uint32_t clusterCount = 0;
  uint32_t firstDataSector = 0;
};

// Computes the layout of a file system of `sectors` 512-byte sectors. false with *error set when
// no FAT type fits (too small, above FAT32's limit, or not the asked-for type).
bool PlanFatLayout(uint64_t sectors, const FatFormatOptions& options, FatLayout* layout,
                   std::string* error);

// Writes a new file system over the first `sectors` sectors of `device` and syncs it. false with
// *error set when the layout does not fit or a write failed.
bool FormatFat(SectorDevice* device, uint64_t sectors, const FatFormatOptions& options,
               FatLayout* layout, std::string* error);
