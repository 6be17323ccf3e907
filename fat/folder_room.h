// SPDX-License-Identifier: GPL-3.0-or-later
// How many new entry slots a folder takes without growing, for the free-space check of imports.
#pragma once
#include <cstdint>

#include "fat/fat_error.h"
#include "fat/partition.h"

struct FolderRoom {
  uint32_t freeSlots = 0;  // slots from the end marker to the end of the folder's last cluster
  uint32_t slotsPerCluster = 0;  // what each added cluster brings
  bool canGrow = false;          // false for the fixed root area of FAT12/16
};

// The room at the end of the folder `path` (deleted slots earlier in the folder are not counted,
// so the figure errs on the small side). 0, or -1 with kFatNoPartition,
// kFatBadPath, kFatNotFound, kFatNotFolder, kFatIoError.
int FatFolderRoom(FatError& error, FatPartition* partition, const char* path, FolderRoom* room);

// Clusters the folder must grow by to take an entry set of `slots` slots, given `room`, which is
// updated as if the set had been added. 0 when it fits, or when the folder cannot grow (adding the
// set then fails with its own error).
uint32_t TakeFolderRoom(FolderRoom* room, uint32_t slots);

// Slots of the entry set for a name: one per 13 UTF-16 units of the long name, plus the short
// entry.
uint32_t EntrySetSlots(const char* utf8Name);
