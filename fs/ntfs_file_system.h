// SPDX-License-Identifier: GPL-3.0-or-later
// NTFS behind the file-system seam, through libntfs-3g: the library reaches the volume through a
// device-operations table of ours over the SectorDevice (no host path is ever opened).
// Long Unicode names (up to 255 UTF-16 units), folders, sparse and compressed files (read and
// written as the library does), times; alternate data streams are not shown and stay as they
// are. Names in the Win32 space ignore case as Windows does.
#pragma once
#include <memory>
#include <string>

#include "fs/file_system.h"

class SectorDevice;

// true when the boot sector carries the NTFS signature (reads one sector).
bool ProbeNtfs(SectorDevice& device);

// Mounts the volume (read-write unless options.readOnly; a volume Windows left hibernated or
// marked unclean mounts read-only, NtfsReadOnlyReason says why). On failure *fileSystem stays
// null and nothing was written.
FsStatus MountNtfs(SectorDevice& device, const FsMountOptions& options,
                   std::unique_ptr<FileSystem>* fileSystem);

// Why a mounted NTFS volume went read-only against the caller's wish; empty when it is as asked.
std::string NtfsReadOnlyReason(const FileSystem& fileSystem);
