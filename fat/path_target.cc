// SPDX-License-Identifier: GPL-3.0-or-later
#include "fat/path_target.h"

#include <cstring>

#include "fat/dir_entry.h"

bool ResolvePathTarget(FatError& error, const FatPartition* partition, const char* path,
                       const char** rest) {
  if (partition == nullptr) {
    error = kFatNoPartition;
    return false;
  }
  *rest = path;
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
