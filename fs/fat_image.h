// SPDX-License-Identifier: GPL-3.0-or-later
// Preparing a FAT image for a new container: the boot sector's OEM name this program's volumes
// carry, and the span of its file system over a volume with a hidden one inside.
#pragma once
#include <cstddef>
#include <cstdint>

#include "fs/file_system.h"

class SectorDevice;

// Writes "MSDOS5.0" over the OEM name of the boot sector at the start of `image` (`length` bytes
// of the image) and, for FAT32, over that of the backup boot sector, so the two stay alike. A
// sector without the boot signature 55 AA, or without FAT's 512 bytes per sector (an exFAT boot
// sector), is left as it is, and so is one whose OEM name is another file system's signature
// (NTFS keeps 512 bytes per sector): their images go into containers unchanged.
void PrepareFatImageStart(uint8_t* image, size_t length);

// Makes the FAT file system on `device` span `sectors` sectors in place (fat/volume_span.h), so
// that an outer volume's file system covers the hidden volume at its end. EINVAL when it cannot
// (not FAT, or the tables lack the room), *mostSectors then the largest span it can take (0 for
// none); EIO when the device fails.
FsStatus SpanFatImage(SectorDevice& device, uint64_t sectors, uint64_t* mostSectors);
