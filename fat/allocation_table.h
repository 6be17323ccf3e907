// SPDX-License-Identifier: GPL-3.0-or-later
// Entries of the file allocation table, cluster chains, allocation and free-space counting.
// Table writes reach every mirrored copy; FAT32 FSInfo is kept true (see CommitChanges).
#pragma once
#include <cstdint>

#include "fat/partition.h"

// Every end-of-chain or bad-cluster mark reads as this value, whatever the table width.
constexpr uint32_t EndOfChain = 0x0FFFFFFF;

// 0 = free, EndOfChain = end, bad mark, unreadable table sector or a cluster number beyond
// the table, otherwise the stored successor (which may still be out of range on a damaged volume).
uint32_t FatGet(FatPartition* partition, uint32_t cluster);
// As FatGet, but false when a table sector could not be read (`value` is then EndOfChain).
bool FatGetChecked(FatPartition* partition, uint32_t cluster, uint32_t* value);
// Stores `value` for a data cluster in every active copy. false: cluster outside 2..count+1 or
// the table sector could not be written.
bool FatSet(FatPartition* partition, uint32_t cluster, uint32_t value);
// The cluster after `cluster`, allocating and linking one if the chain ends there (cluster 0 or
// 1: a new chain). 0 = no free cluster, or `cluster` is beyond the last data cluster.
uint32_t FatLinkNext(FatPartition* partition, uint32_t cluster);
// As FatLinkNext; a newly allocated cluster is zero-filled on the device. 0 = no cluster, or the
// zero fill failed (the allocation is then undone).
uint32_t FatExtendChain(FatPartition* partition, uint32_t cluster);
// Frees the chain from `cluster` on. false: `cluster` is not a data cluster, a table sector of
// the chain could not be read (then nothing is freed), or a table write failed (then a leading part
// of the chain may be free already).
bool FatFreeChain(FatPartition* partition, uint32_t cluster);
// The last cluster of the chain from `cluster` (at most clusterCount + 1 steps).
uint32_t FatLastCluster(FatPartition* partition, uint32_t cluster);
// Number of data clusters whose entry is 0.
uint32_t CountFreeClusters(FatPartition* partition);
