// SPDX-License-Identifier: GPL-3.0-or-later
// The boot region: the boot sector's geometry, checked against itself, its checksum sector and
// the device before anything else is read.
#pragma once
#include <cstdint>
#include <string>

#include "exfat/result.h"
#include "volume/sector_device.h"

namespace exfat {

struct Geometry {
  uint64_t volumeSectors = 0;  // VolumeLength
  uint32_t fatOffset = 0;      // sector of the first FAT
  uint32_t fatLength = 0;      // sectors of one FAT
  uint32_t heapOffset = 0;     // sector of cluster 2
  uint32_t clusterCount = 0;   // clusters 2 .. clusterCount + 1
  uint32_t rootCluster = 0;    // first cluster of the root folder
  uint32_t serialNumber = 0;
  uint16_t revision = 0;  // major in the high byte
  uint16_t volumeFlags = 0;
  uint8_t clusterShift = 0;  // sectors per cluster = 1 << clusterShift
  uint8_t fatCount = 0;
  uint8_t percentInUse = 0;
  bool fromBackup = false;  // the main region failed its checks; the backup was read

  uint32_t sectorsPerCluster() const { return 1u << clusterShift; }
  uint32_t bytesPerCluster() const { return 512u << clusterShift; }
  // The device sector where `cluster` starts (cluster must be a heap cluster).
  uint64_t ClusterSector(uint32_t cluster) const {
    return heapOffset + (uint64_t{cluster - 2} << clusterShift);
  }
  bool IsHeapCluster(uint32_t cluster) const { return cluster >= 2 && cluster - 2 < clusterCount; }
};

// true when sector 0 names exFAT (jump, file-system name, signature). Reads one sector.
bool HasExfatSignature(SectorDevice& device);
// Checks one region of 12 sectors as read (`region`, 12 x 512 bytes) and fills *geometry.
// EIO with the reason when a field is out of range or the sum does not match; ENOTSUP for
// sectors other than 512 bytes or a revision other than 1.x.
Result ParseBootRegion(const uint8_t* region, uint64_t deviceSectors, Geometry* geometry);
// Reads the main region, or the backup when the main one fails its checks (fromBackup set).
// EIO when neither reads; the main region's complaint when both fail.
Result ReadBootRegion(SectorDevice& device, uint64_t deviceSectors, Geometry* geometry);
// Writes the volume flags (outside the checksum) into the main boot sector. 0 or a negative errno.
int WriteVolumeFlags(SectorDevice& device, uint16_t flags);

}  // namespace exfat
