// SPDX-License-Identifier: GPL-3.0-or-later
// exFAT behind the file-system seam, over the engine in exfat/.
#pragma once
#include <memory>

#include "fs/file_system.h"

class SectorDevice;

// true when the volume's boot sector names exFAT (reads one sector).
bool ProbeExfat(SectorDevice& device);
// Mounts the exFAT file system of the volume (the device must outlive it). EIO for a damaged
// boot region, root folder, bitmap or up-case table, ENOTSUP for a layout this program does not
// take (sectors other than 512 bytes, another revision).
FsStatus MountExfat(SectorDevice& device, const FsMountOptions& options,
                    std::unique_ptr<FileSystem>* fileSystem);
