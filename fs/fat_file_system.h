// SPDX-License-Identifier: GPL-3.0-or-later
// FAT12, FAT16 and FAT32 behind the file-system seam, over the engine in fat/.
#pragma once
#include <memory>

#include "fs/file_system.h"

class SectorDevice;
struct FatPartition;

// true when sector 0 carries the boot sector this program's FAT volumes have (OEM name MSDOS5
// and the 55 AA signature).
bool ProbeFat(SectorDevice& device);
// Mounts the FAT file system (the device must outlive it). ENODEV when the volume holds no acceptable FAT file system.
FsStatus MountFat(SectorDevice& device, const FsMountOptions& options,
                  std::unique_ptr<FileSystem>* fileSystem);

// The engine's partition under a mounted FAT file system, or null for any other kind: for the
// engine's own checks in tests and benchmarks, never for changes beside the seam.
FatPartition* FatPartitionOf(FileSystem* fileSystem);

// The engine's words and errno code for an engine error number (fat/fat_error.h), for the
// adapters and tests that speak both.
FsStatus FatStatus(int fatError);
