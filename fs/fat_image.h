// SPDX-License-Identifier: GPL-3.0-or-later
// Preparing a FAT image for a new container: the boot sector's OEM name this program's volumes
// carry.
#pragma once
#include <cstddef>
#include <cstdint>

// Writes "MSDOS5.0" over the OEM name of the boot sector at the start of `image` (`length` bytes
// of the image) and, for FAT32, over that of the backup boot sector, so the two stay alike. A
// sector without the boot signature 55 AA, or without FAT's 512 bytes per sector (an exFAT boot
// sector), is left as it is.
void PrepareFatImageStart(uint8_t* image, size_t length);
