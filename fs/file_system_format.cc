// SPDX-License-Identifier: GPL-3.0-or-later
#include "fs/file_system_format.h"

#include "fat/format.h"

namespace {

FsStatus NotYet(NewFileSystemKind kind) {
  const char* name = kind == NewFileSystemKind::kExFat ? "exFAT"
                     : kind == NewFileSystemKind::kNtfs ? "NTFS"
                                                        : "ext4";
  return FsStatus(ENOTSUP, std::string("A new ") + name + " file system cannot be made yet");
}

FatFormatOptions FatOptions(const FsFormatOptions& options) {
  FatFormatOptions fat;
  fat.fatBits = options.fatBits;
  fat.label = options.label;
  return fat;
}

}  // namespace

FsStatus PlanFileSystem(NewFileSystemKind kind, uint64_t sectors, const FsFormatOptions& options,
                        uint64_t* metadataSectors) {
  if (kind != NewFileSystemKind::kFat) return NotYet(kind);
  FatLayout layout;
  std::string error;
  if (!PlanFatLayout(sectors, FatOptions(options), &layout, &error)) return FsStatus(EINVAL, error);
  // FAT32's root folder is the data area's first cluster.
  *metadataSectors = uint64_t{layout.firstDataSector} + layout.sectorsPerCluster;
  return FsStatus::Ok();
}

FsStatus FormatFileSystem(NewFileSystemKind kind, SectorDevice& device, uint64_t sectors,
                          const FsFormatOptions& options) {
  if (kind != NewFileSystemKind::kFat) return NotYet(kind);
  FatLayout layout;
  std::string error;
  if (!FormatFat(&device, sectors, FatOptions(options), &layout, &error))
    return FsStatus(EIO, error);
  return FsStatus::Ok();
}
