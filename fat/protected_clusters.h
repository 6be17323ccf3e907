// SPDX-License-Identifier: GPL-3.0-or-later
// A range of data clusters the allocator never hands out: the clusters of an outer volume whose
// sectors hold a hidden volume. Clusters already in use there stay readable and writable in
// place; only allocation avoids the range, and the free-cluster count leaves it out.
#pragma once
#include <cstdint>

#include "fat/partition.h"

// Protects clusters `first` .. `last` (clipped to the data clusters; an empty range protects
// nothing) and takes the free clusters among them off `freeClusters`. FSInfo keeps counting
// them: they are free on the volume, for other programs that do not know the hidden volume.
void ProtectClusters(FatPartition* partition, uint32_t first, uint32_t last);

// true for a cluster inside the protected range.
inline bool IsProtectedCluster(const FatPartition* partition, uint32_t cluster) {
  return partition->protectedLast != 0 && cluster >= partition->protectedFirst &&
         cluster <= partition->protectedLast;
}

// Free clusters inside the protected range (0 without one).
uint32_t CountProtectedFreeClusters(FatPartition* partition);
