// SPDX-License-Identifier: GPL-3.0-or-later
// Tests' access to the FAT engine under an open container: its partition, and mounting the file
// system again (on the container's own device, or on one that injects faults).
#pragma once
#include "container/container.h"
#include "fs/fat_file_system.h"
#include "volume/sector_device.h"

inline FatPartition* FatPartitionOf(Container& container) {
  return FatPartitionOf(container.fileSystem.get());
}

// Unmounts the container's file system (committing its changes) and mounts FAT on `device`, the
// container's own device by default. true when mounted.
inline bool RemountFat(Container& container, SectorDevice* device = nullptr) {
  if (container.fileSystem) static_cast<void>(container.fileSystem->Unmount());
  container.fileSystem.reset();
  FsMountOptions options;
  options.readOnly = container.readOnly;
  options.cachePages = kContainerCachePages;
  return MountFat(device != nullptr ? *device : *container.device, options, &container.fileSystem)
      .ok();
}

// Unmounts the container's file system (committing) and leaves it without one.
inline void DropFileSystem(Container& container) {
  if (container.fileSystem) static_cast<void>(container.fileSystem->Unmount());
  container.fileSystem.reset();
}
