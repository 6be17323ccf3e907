// SPDX-License-Identifier: GPL-3.0-or-later
// A mounted synthetic volume of a chosen FAT type behind a fault-injecting device.
#pragma once
#include <memory>

#include "fat/allocation_table.h"
#include "fat/mount.h"
#include "tests/fat/synthetic_volume.h"
#include "tests/support/fault_device.h"
#include "tests/support/sparse_device.h"
#include "tests/fat/test_partition.h"

class EngineVolume {
 public:
  explicit EngineVolume(int bits, uint8_t sectorsPerCluster = 1, uint32_t clusters = 0) {
    geometry.bits = bits;
    geometry.sectorsPerCluster = sectorsPerCluster;
    geometry.clusters = clusters != 0 ? clusters : bits == 12 ? 1000 : bits == 16 ? 5000 : 66000;
    if (bits == 32) geometry.reserved = 32;
    sparse = std::make_unique<SparseDevice>(geometry.totalSectors());
    FormatSynthetic(sparse.get(), geometry);
    device = std::make_unique<FaultDevice>(sparse.get(), geometry.totalSectors());
    partition = MountTestPartition(device.get(), 8);
  }
  ~EngineVolume() { UnmountPartition(partition); }
  // The 32 bytes of slot `i` of the folder's first cluster, read from the device.
  std::vector<uint8_t> DeviceSlot(uint32_t cluster, uint32_t i) {
    std::vector<uint8_t> sector(512);
    ReadSectors(sparse.get(), ClusterFirstSector(partition, cluster) + i / 16, 1, sector.data());
    return std::vector<uint8_t>(sector.begin() + (i % 16) * 32,
                                sector.begin() + (i % 16) * 32 + 32);
  }

  Geometry geometry;
  std::unique_ptr<SparseDevice> sparse;
  std::unique_ptr<FaultDevice> device;
  FatPartition* partition;
};
