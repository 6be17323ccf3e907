// SPDX-License-Identifier: GPL-3.0-or-later
// Mounting a FAT12/16/32 file system from a sector device. Every engine function takes the
// partition it works on; the engine keeps no state of its own beyond the partitions.
#pragma once
#include <cstdint>

#include "fat/partition.h"
#include "volume/sector_device.h"

// A new partition, or nullptr when the volume holds no
// acceptable FAT file system (OEM name MSDOS5, signature, geometry inside the volume).
FatPartition* MountPartition(SectorDevice* device, uint32_t pageCount);
// Commits pending changes (FSInfo, cache, device sync) and frees the partition.
// true when everything reached the device. nullptr is ignored (true).
bool UnmountPartition(FatPartition* partition);
