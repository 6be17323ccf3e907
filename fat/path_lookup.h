// SPDX-License-Identifier: GPL-3.0-or-later
// Finding what a path names, for callers above the engine that must see a name exactly as the
// engine's own operations do (an import asking whether its target exists, for one).
#pragma once
#include <cstdint>

#include "fat/fat_error.h"
#include "fat/partition.h"
#include "fat/name_text.h"

struct FatEntryInfo {
  char name[kFatNameSize];  // the name as listed: the long name, or the 8.3 name as shown
  uint8_t attributes;       // short-entry attribute byte (0x10 = folder)
  uint32_t size;            // file size in bytes
};

// 1 with `info` (may be nullptr) when `path` names an entry. Names match as in every path
// operation: long names and 8.3 aliases alike, ASCII case ignored, an exact match preferred. 0
// when nothing has that name (also when a folder on the way is missing). -1 with kFatNoPartition
// or kFatBadPath (device prefix) or kFatIoError (a folder on the way could not be read, so the
// answer is unknown).
int FatFindEntry(FatError& error, FatPartition* partition, const char* path, FatEntryInfo* info);
