// SPDX-License-Identifier: GPL-3.0-or-later
// New, empty file systems written onto a sector device, by kind: FAT and exFAT through their
// engines, ext4 through libext2fs's own initialisation, NTFS by mkntfs (fs/ntfs_format.h).
#pragma once
#include <cstdint>
#include <string>

#include "fs/file_system.h"

class SectorDevice;

enum class NewFileSystemKind { kFat, kExFat, kNtfs, kExt4 };

struct FsFormatOptions {
  int fatBits = 0;     // FAT: 12, 16 or 32; 0 = by size
  std::string label;   // empty: the kind's default
};

// How a new file system of `sectors` sectors would lie: the sectors from the start that it
// writes before its first free data (boot sector, tables, root folder); for ext4 and NTFS, whose
// tables lie all over the volume, all of them. EINVAL when none fits the size.
FsStatus PlanFileSystem(NewFileSystemKind kind, uint64_t sectors, const FsFormatOptions& options,
                        uint64_t* metadataSectors);

// Writes a new file system over the first `sectors` sectors of `device` and syncs it; the rest
// of the device is left as it is (free space keeps what it holds). Errors as PlanFileSystem, or
// the device's (ENOTSUP: mkntfs is not installed).
FsStatus FormatFileSystem(NewFileSystemKind kind, SectorDevice& device, uint64_t sectors,
                          const FsFormatOptions& options);
