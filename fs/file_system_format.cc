// SPDX-License-Identifier: GPL-3.0-or-later
#include "fs/file_system_format.h"

#include "exfat/format.h"
#include "fat/format.h"
#include "fs/ext_format.h"
#include "fs/ntfs_format.h"

namespace {

// Copies fatBits and label only; anything else in FatFormatOptions keeps its default, so a further
// option takes effect only once it is copied here too.
FatFormatOptions FatOptions(const FsFormatOptions& options) {
  FatFormatOptions fat;
  fat.fatBits = options.fatBits;
  fat.label = options.label;
  return fat;
}

FsStatus FromExfat(const exfat::Result& result) {
  return result.ok() ? FsStatus::Ok() : FsStatus(result.code(), result.words());
}

}  // namespace

// Writes *metadataSectors only on success, so a caller must check the status before using it. The
// count runs from sector 0.
FsStatus PlanFileSystem(NewFileSystemKind kind, uint64_t sectors, const FsFormatOptions& options,
                        uint64_t* metadataSectors) {
  switch (kind) {
    // With firstDataSector 2080 and 8 sectors per cluster the result is 2088, that is sectors 0 to
    // 2087. One cluster is added whatever the FAT width, and the sum is made in 64 bits.
    case NewFileSystemKind::kFat: {
      FatLayout layout;
      std::string error;
      if (!PlanFatLayout(sectors, FatOptions(options), &layout, &error))
        return FsStatus(EINVAL, error);
      // FAT32's root folder is the data area's first cluster.
      *metadataSectors = uint64_t{layout.firstDataSector} + layout.sectorsPerCluster;
      return FsStatus::Ok();
    }
    case NewFileSystemKind::kExFat: {
      exfat::FormatLayout layout;
      if (exfat::Result planned = exfat::PlanFormat(sectors, &layout); !planned.ok())
        return FromExfat(planned);
      *metadataSectors = layout.metadataSectors();
      return FsStatus::Ok();
    }
    case NewFileSystemKind::kExt4:
      // The library spreads its group tables over the whole volume: a hidden volume inside
      // would be overwritten.
      if (sectors < kSmallestExt4Sectors)
        return FsStatus(EINVAL, "An ext4 file system needs at least 1 MiB");
      *metadataSectors = sectors;
      return FsStatus::Ok();
    case NewFileSystemKind::kNtfs:
      if (sectors < kSmallestNtfsSectors)
        return FsStatus(EINVAL, "An NTFS file system needs at least 2 MiB");
      *metadataSectors = sectors;  // the MFT's copy lies in the volume's middle
      return FsStatus::Ok();
  }
  // Reached only by a value outside the cases above; without a default label, compilers can warn
  // when a new kind is not handled.
  return FsStatus(EINVAL, "Unknown file system");
}

// The FAT and exFAT layouts filled in here are dropped; a caller that needs the metadata size gets
// it from PlanFileSystem.
FsStatus FormatFileSystem(NewFileSystemKind kind, SectorDevice& device, uint64_t sectors,
                          const FsFormatOptions& options) {
  switch (kind) {
    case NewFileSystemKind::kFat: {
      FatLayout layout;
      std::string error;
      // Every failure here becomes EIO, even a layout that PlanFileSystem would report as EINVAL.
      if (!FormatFat(&device, sectors, FatOptions(options), &layout, &error))
        return FsStatus(EIO, error);
      return FsStatus::Ok();
    }
    case NewFileSystemKind::kExFat: {
      exfat::FormatOptions exfatOptions;
      // Only the label is passed on; fatBits has no effect outside the FAT case.
      exfatOptions.label = options.label;
      exfat::FormatLayout layout;
      return FromExfat(exfat::Format(device, sectors, exfatOptions, &layout));
    }
    case NewFileSystemKind::kExt4:
      return FormatExt4(device, sectors, options.label);
    case NewFileSystemKind::kNtfs:
      return FormatNtfs(device, sectors, options.label);
  }
  return FsStatus(EINVAL, "Unknown file system");
}
