// SPDX-License-Identifier: GPL-3.0-or-later
// Checking an engine path's partition, finding the folder that holds its last component and
// that component. Shared by the path operations and the file handles.
#pragma once
#include <cstdint>

#include "fat/fat_error.h"
#include "fat/partition.h"

// The path within `partition`. false with kFatNoPartition when there is no partition.
bool ResolvePathTarget(FatError& error, const FatPartition* partition, const char* path,
                       const char** rest);
// The first cluster of the folder that holds the last component of `rest`, and that component.
// false with kFatNotFolder when the text before the last '/' is missing or not a folder.
bool FindParentFolder(FatError& error, FatPartition* partition, const char* rest,
                      uint32_t* parentCluster, const char** name);
// The value a ".." entry stores for `parentCluster`: 0 for the root on every FAT type.
uint32_t DotDotCluster(const FatPartition* partition, uint32_t parentCluster);
