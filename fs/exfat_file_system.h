// SPDX-License-Identifier: GPL-3.0-or-later
// exFAT behind the file-system seam, over the engine in exfat/.
#pragma once
#include <memory>

#include "fs/file_system.h"

class SectorDevice;

// true when the volume's boot sector names exFAT (reads one sector).
bool ProbeExfat(SectorDevice& device);
// Mounts the exFAT file system of the volume. EINVAL / ENOTSUP for a boot region this program
// does not take, EIO for a damaged root folder, bitmap or up-case table.
FsStatus MountExfat(SectorDevice& device, const FsMountOptions& options,
                    std::unique_ptr<FileSystem>* fileSystem);
