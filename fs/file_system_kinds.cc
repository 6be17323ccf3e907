// SPDX-License-Identifier: GPL-3.0-or-later
#include "fs/file_system_kinds.h"

#include <errno.h>

#include "fs/exfat_file_system.h"
#include "fs/ext_file_system.h"
#include "fs/fat_file_system.h"
#include "fs/ntfs_file_system.h"

const std::vector<FileSystemKind>& FileSystemKinds() {
  static const std::vector<FileSystemKind> kinds = {
      // NTFS's name in the boot sector is the surest mark; ext's magic at byte 1024 comes last,
      // as a FAT volume made over an old ext one may keep it in a reserved sector.
      {"NTFS", ProbeNtfs, MountNtfs},
      {"FAT", ProbeFat, MountFat},
      {"exFAT", ProbeExfat, MountExfat},
      {"ext", ProbeExt, MountExt},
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
