// SPDX-License-Identifier: GPL-3.0-or-later
#include "fat/path_lookup.h"

#include <cstring>

#include "fat/dir_entry.h"
#include "fat/path_target.h"

int FatFindEntry(FatError& error, FatPartition* partition, const char* path, FatEntryInfo* info) {
  FatPartition* p = partition;
  const char* rest;
  if (!ResolvePathTarget(error, p, path, &rest)) return -1;
  FatDirEntry entry;
  if (!LookupPath(p, &entry, rest)) {
    if (!entry.readFailed) return 0;
    error = kFatIoError;
    return -1;
  }
  if (info != nullptr) {
    std::memcpy(info->name, entry.name, sizeof info->name);
    info->attributes = EntryAttributes(&entry);
    info->size = EntrySize(&entry);
  }
  return 1;
}
