// SPDX-License-Identifier: GPL-3.0-or-later
#include "fs/file_system_kinds.h"

#include <errno.h>

#include "fs/exfat_file_system.h"
#include "fs/fat_file_system.h"

// Looks a volume up in a fixed table of probe and mount functions. FAT is probed before exFAT, and
// the first kind to accept the volume decides: its mount failure is returned without trying the
// next.
const std::vector<FileSystemKind>& FileSystemKinds() {
  static const std::vector<FileSystemKind> kinds = {
      {"FAT", ProbeFat, MountFat},
      {"exFAT", ProbeExfat, MountExfat},
  };
  return kinds;
}

FsStatus MountAnyFileSystem(SectorDevice& device, const FsMountOptions& options,
                            std::unique_ptr<FileSystem>* fileSystem) {
  fileSystem->reset();
  for (const FileSystemKind& kind : FileSystemKinds()) {
    if (kind.probe(device)) return kind.mount(device, options, fileSystem);
  }
  return FsStatus(ENODEV, "no file system this program reads");
}
