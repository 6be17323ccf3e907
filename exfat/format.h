// SPDX-License-Identifier: GPL-3.0-or-later
// A new, empty exFAT file system written onto a sector device: the boot region and its backup,
// one FAT, and in the cluster heap the allocation bitmap, the up-case table and the root folder
// (label, bitmap and up-case entries). Only those sectors are written; the rest of the heap keeps
// whatever the device holds (a new container's random bytes), as free clusters may.
//
// The cluster size is the usual one for the volume's size: 4 KiB up to 256 MiB, 32 KiB up to
// 32 GiB, 128 KiB above.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "exfat/result.h"
#include "volume/sector_device.h"

namespace exfat {

struct FormatOptions {
  std::string label;     // up to 11 characters (UTF-8); empty = none
  uint32_t serial = 0;   // the volume serial number; 0 = a random one
};

// What the formatter wrote (in sectors, from the volume's start).
struct FormatLayout {
  uint32_t fatOffset = 0;
  uint32_t fatLength = 0;
  uint32_t heapOffset = 0;
  uint32_t clusterCount = 0;
  uint8_t clusterShift = 0;
  uint32_t metadataClusters = 0;  // bitmap, up-case table and root folder, from cluster 2
  // Sectors from the start up to the end of the root folder: all the formatter writes.
  uint64_t metadataSectors() const {
    return heapOffset + (uint64_t{metadataClusters} << clusterShift);
  }
};

// Computes the layout of a file system of `sectors` 512-byte sectors. EINVAL when none fits (too
// small, or more clusters than exFAT counts).
Result PlanFormat(uint64_t sectors, FormatLayout* layout);

// Writes a new file system over the first `sectors` sectors of `device` and syncs it; the main
// boot region is written last, so an interrupted format leaves nothing that mounts. The layout's
// errors, or EIO with the device's.
Result Format(SectorDevice& device, uint64_t sectors, const FormatOptions& options,
              FormatLayout* layout);

// The stored up-case table the formatter writes: the simple upper-case mappings of the Basic
// Multilingual Plane, with runs of identity mappings compressed.
std::vector<uint8_t> UpcaseTableBytes();

}  // namespace exfat
