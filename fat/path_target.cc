// SPDX-License-Identifier: GPL-3.0-or-later
#include "fat/path_target.h"

#include <cstring>

#include "fat/dir_entry.h"
#include "fat/mount.h"

bool ResolvePathTarget(FatError& error, const char* path, FatPartition** partition,
                       const char** rest) {
  *partition = ResolvePartition(path);
  if (*partition == nullptr) {
    error = kFatNoPartition;
    return false;
  }
  *rest = PathAfterPrefix(path);
  // After a device prefix a further colon is malformed; without one, a colon is part of a name
  // (refused when a name is created, not found when one is looked up).
  if (*rest != path && std::strchr(*rest, ':') != nullptr) {
    error = kFatBadPath;
    return false;
  }
  return true;
}

bool FindParentFolder(FatError& error, FatPartition* partition, const char* rest,
                      uint32_t* parentCluster, const char** name) {
  const char* slash = std::strrchr(rest, '/');
  if (slash == nullptr) {
    *parentCluster = partition->currentDir;
    *name = rest;
    return true;
  }
  FatDirEntry parent;
  if (!LookupPath(partition, &parent, rest, slash) || !(EntryAttributes(&parent) & kAttrFolder)) {
    error = parent.readFailed ? kFatIoError : kFatNotFolder;
    return false;
  }
  *parentCluster = EntryFirstCluster(&parent);
  *name = slash + 1;
  return true;
}

uint32_t DotDotCluster(const FatPartition* partition, uint32_t parentCluster) {
  return parentCluster == partition->rootCluster ? 0 : parentCluster;
}
