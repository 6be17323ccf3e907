// SPDX-License-Identifier: GPL-3.0-or-later
// Mounting a FAT12/16/32 file system from a sector device, and the registry of mounted
// partitions that paths name with an optional "fat:" / "fatN:" prefix.
#pragma once
#include <cstdint>

#include "fat/partition.h"
#include "volume/sector_device.h"

// A new partition registered as the current one (slot 0), or nullptr when the volume holds no
// acceptable FAT file system (OEM name MSDOS5, signature, geometry inside the volume).
FatPartition* MountPartition(SectorDevice* device, uint32_t pageCount);
// Commits pending changes (FSInfo, cache, device sync), unregisters and frees the partition.
// true when everything reached the device. nullptr is ignored (true).
bool UnmountPartition(FatPartition* partition);
// The registered partition a path's prefix names, or nullptr. A path that starts with '/' has no
// prefix and names the current partition, colons in it included.
FatPartition* ResolvePartition(const char* path);
// The path after its device prefix (everything up to and including the first colon; nothing
// for a path that starts with '/').
const char* PathAfterPrefix(const char* path);
