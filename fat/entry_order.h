// SPDX-License-Identifier: GPL-3.0-or-later
// Adding and removing entry sets so that an interruption at any device write leaves the name
// either fully there or gone. A set can span two folder sectors, and the cache writes them in no
// particular order; the short entry is what makes a name live (it holds the first cluster and
// the size), so it is the last sector to change when a set is added and the first when one is
// removed. Long-name slots left over by an interruption belong to no live entry and own nothing.
#pragma once
#include <cstdint>

#include "fat/dir_entry.h"
#include "fat/fat_error.h"

// AddEntry (see entry_write.h), then writes the set back to the device (FlushChanges; the caller
// commits): when the set spans sectors, it is written back first with its short entry still
// marked deleted, and the short entry goes live after. 0, AddEntry's refusal (kFatBadPath, kFatBadName,
// kFatExists, kFatNoSpace, or kFatIoError for a folder it could not read; the set was not placed
// unless a slot write failed), or
// kFatIoError when a write-back failed (the name may or may not be on the device). Either way
// RemoveEntry of `entry` takes away whatever was placed.
FatError AddEntryInOrder(FatPartition* partition, FatDirEntry* entry, uint32_t folderCluster,
                         const FatDirEntry* renamed = nullptr);

// Marks the set deleted, the short entry first: when the set spans sectors, the short entry's
// sector is written back on its own before the long-name slots. Leaves the last part in the cache
// (the caller commits it with its own changes). false: a slot could not be read or written.
bool RemoveEntryInOrder(FatPartition* partition, const FatDirEntry* entry);
