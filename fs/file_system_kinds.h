// SPDX-License-Identifier: GPL-3.0-or-later
// The table of file-system kinds a volume may hold, and the mount that tries each in turn.
#pragma once
#include <memory>
#include <vector>

#include "fs/file_system.h"

class SectorDevice;

struct FileSystemKind {
  const char* name;  // "FAT", "exFAT", "NTFS", "ext"
  // true when the volume's first sectors carry this file system's signature (cheap; reads a
  // few sectors, changes nothing).
  bool (*probe)(SectorDevice& device);
  // Mounts it. On failure *fileSystem stays null and nothing was written.
  FsStatus (*mount)(SectorDevice& device, const FsMountOptions& options,
                    std::unique_ptr<FileSystem>* fileSystem);
};

// Every kind this program reads, in the order they are tried.
const std::vector<FileSystemKind>& FileSystemKinds();

// Mounts the first kind whose probe accepts the volume. The device must outlive the file system.
// ENODEV with "no file system this program reads" when no probe accepts it; the mount's own
// failure when the kind that probed cannot mount.
FsStatus MountAnyFileSystem(SectorDevice& device, const FsMountOptions& options,
                            std::unique_ptr<FileSystem>* fileSystem);
