// SPDX-License-Identifier: GPL-3.0-or-later
// Makes an existing FAT file system span a volume of another size in place: the boot sector's
// sector count and the cluster count it implies, the new clusters free in every table (FAT32:
// the backup boot sector and the free count too). Nothing moves: the tables keep their size, so
// the cluster count can change only within the FAT type's range and the tables' room; a shrink
// takes only free clusters off the end.
//
// A container made from a FAT image with a hidden volume uses it: the outer file system then
// spans the whole outer volume, as in containers the volume creators make.
#pragma once
#include <cstdint>
#include <string>

#include "volume/sector_device.h"

// Rewrites the file system on `device` (the device's first sector is the boot sector) to span
// `sectors` sectors, and syncs it. The tables' entries are written before the boot sector.
// 0; -EINVAL with *error set when the boot sector is not FAT's or the size does not fit, then
// *mostSectors (when not null) is the largest span the file system can take (0 when it cannot
// be changed at all); or the device's negative errno with *error set.
[[nodiscard]] int SpanFatVolume(SectorDevice* device, uint64_t sectors, uint64_t* mostSectors,
                                std::string* error);
