// SPDX-License-Identifier: GPL-3.0-or-later
// ext2, ext3 and ext4 behind the file-system seam, through libext2fs: the library reaches the
// volume through an I/O manager of ours over the SectorDevice (no host path is ever opened).
// Extents, 64-bit block numbers, htree folders and metadata checksums are the library's.
// Names are case-sensitive bytes (UTF-8 by convention) of up to 255 bytes, any but "/".
// Files made here belong to the opening user (mode 0644, folders 0755); NodeInfo::mode shows
// each node's permission bits. A journal that needs recovery is not replayed (the library
// cannot): such a volume mounts read-only and ReadOnlyReason says why.
#pragma once
#include <memory>
#include <string>

#include "fs/file_system.h"

class SectorDevice;

// true when the superblock at byte 1024 carries the ext magic (reads two sectors).
bool ProbeExt(SectorDevice& device);

// Mounts the volume (read-write unless options.readOnly or the journal needs recovery). On
// failure *fileSystem stays null and nothing was written. EIO with the library's words for a
// damaged or unknown layout (features this library does not know).
FsStatus MountExt(SectorDevice& device, const FsMountOptions& options,
                  std::unique_ptr<FileSystem>* fileSystem);

// Why a mounted ext volume cannot take changes, for the owner's notice ("the journal needs
// recovery ..."; also a "Read-only" line of Describe), read-only mount or not; empty when it can.
// `fileSystem` must come from MountExt.
std::string ExtReadOnlyReason(const FileSystem& fileSystem);
