// SPDX-License-Identifier: GPL-3.0-or-later
// A new, empty ext4 file system written through libext2fs's own initialisation onto a sector
// device: superblock and group tables, zeroed inode tables, the root folder and lost+found, and
// a journal where the volume is large enough for one.
#pragma once
#include <cstdint>
#include <string>

#include "fs/file_system.h"

class SectorDevice;

// The smallest volume the formatter takes, in sectors.
constexpr uint64_t kSmallestExt4Sectors = 2048;  // 1 MiB

// Writes the file system over the first `sectors` sectors of `device` and syncs it; the
// superblock is written last by the library, so an interrupted format leaves nothing that opens.
// EINVAL for a volume below kSmallestExt4Sectors or a label over 16 bytes, else EIO with the
// library's words.
FsStatus FormatExt4(SectorDevice& device, uint64_t sectors, const std::string& label);
