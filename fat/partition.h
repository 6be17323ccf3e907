// SPDX-License-Identifier: GPL-3.0-or-later
// The record of one mounted FAT file system and the cluster-to-sector rule.
#pragma once
#include <cstdint>
#include <memory>

#include "fat/sector_cache.h"
#include "volume/sector_device.h"

struct FolderIndexes;  // fat/folder_index.h
struct FolderIndexesDeleter {
  void operator()(FolderIndexes* indexes) const;
};

enum FatType : uint8_t { kFat12 = 1, kFat16 = 2, kFat32 = 3 };

struct FatPartition {
  SectorDevice* device = nullptr;  // every sector transfer goes through this device
  SectorCache* cache = nullptr;    // owned; destroyed by UnmountPartition
  uint8_t fatType = 0;             // FatType
  uint32_t rootDirStart = 0;       // device sector of the fixed root area (FAT12/16)
  uint32_t rootCluster = 0;        // 0 on FAT12/16, the root folder's cluster on FAT32
  uint32_t firstDataSector = 0;    // device sector of cluster 2
  uint32_t sectorsPerCluster = 0;
  uint32_t bytesPerCluster = 0;
  uint32_t fatStart = 0;      // device sector of the table copy that is read
  uint32_t clusterCount = 0;  // valid data clusters are 2 .. clusterCount + 1
  uint32_t nextFreeHint = 2;  // where the next free-cluster search starts
  uint32_t freeClusters = 0;  // free clusters counted at mount (not maintained)
  uint32_t currentDir = 0;    // folder that relative paths start from (the root)

  // Table copies that every table write reaches: `fatCount` copies `sectorsPerFat` apart from
  // `firstFatSector`, or only the one at `fatStart` when mirroring is off (FAT32 flag bit 7).
  uint32_t firstFatSector = 0;
  uint32_t sectorsPerFat = 0;
  uint32_t fatCount = 0;
  bool mirrorFats = true;
  // FAT32 FSInfo sector (0 = none) and the free count kept true across changes.
  uint32_t fsInfoSector = 0;
  uint32_t liveFreeClusters = 0;
  bool fsInfoStale = false;
  // What the change since the last commit did to the table: it released clusters that were in
  // use, or allocated free ones. A change that only released clusters writes its folder sectors
  // before its table sectors (the entries stop pointing at the clusters before the table frees
  // them); any other change writes the table first (clusters are owned in the table before an
  // entry points at them). Either way an interruption leaves at worst clusters no entry owns.
  // The operations keep these apart: a delete removes the entry before it frees the chain, a
  // truncating open commits the freed chain before anything is allocated again.
  bool pendingRelease = false;
  bool pendingAllocation = false;
  // Clusters protectedFirst .. protectedLast are never allocated (fat/protected_clusters.h);
  // protectedLast 0 = none.
  uint32_t protectedFirst = 0;
  uint32_t protectedLast = 0;
  // The indexes of the folders in use (fat/folder_index.h), made on first use.
  std::unique_ptr<FolderIndexes, FolderIndexesDeleter> folderIndexes;
};

// First device sector of `cluster`; clusters 0 and 1 stand for the fixed root area.
uint32_t ClusterFirstSector(const FatPartition* partition, uint32_t cluster);
// true for 2 .. clusterCount + 1.
inline bool IsDataCluster(const FatPartition* partition, uint32_t cluster) {
  return cluster >= 2 && cluster - 2 < partition->clusterCount;
}

// Records a table change for the write-back order (see pendingRelease).
void NoteTableChange(FatPartition* partition, uint32_t oldValue, uint32_t newValue);
// Ends a completed change: brings FSInfo up to date, flushes the cache and syncs the device.
// true when everything reached the device and stable storage.
bool CommitChanges(FatPartition* partition);
// Writes every change so far back to the device, in the order above, without the sync: an
// ordering point inside an operation, so that what it writes afterwards reaches the device only
// after these changes (the operation ends with CommitChanges). true when every write-back worked.
bool FlushChanges(FatPartition* partition);
