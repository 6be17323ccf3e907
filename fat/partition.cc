// SPDX-License-Identifier: GPL-3.0-or-later
#include "fat/partition.h"

#include "fat/le_bytes.h"

namespace {

constexpr uint32_t kFsInfoFreeCount = 488;
constexpr uint32_t kFsInfoNextFree = 492;

bool WriteFsInfo(FatPartition* p) {
  uint8_t fields[8];
  Store32(fields, p->liveFreeClusters);
  Store32(fields + 4, IsDataCluster(p, p->nextFreeHint) ? p->nextFreeHint : 0xFFFFFFFFu);
  return CacheWrite(p->cache, fields, p->fsInfoSector, kFsInfoFreeCount, 8);
}

}  // namespace

static_assert(kFsInfoNextFree == kFsInfoFreeCount + 4);

uint32_t ClusterFirstSector(const FatPartition* partition, uint32_t cluster) {
  if (cluster < 2) return partition->rootDirStart;
  return partition->firstDataSector + (cluster - 2) * partition->sectorsPerCluster;
}

void NoteTableChange(FatPartition* partition, uint32_t oldValue, uint32_t newValue) {
  if (oldValue == 0 && newValue != 0) partition->pendingAllocation = true;
  if (oldValue != 0 && newValue == 0) partition->pendingRelease = true;
  partition->cache->foldersFirst = partition->pendingRelease && !partition->pendingAllocation;
}

bool CommitChanges(FatPartition* partition) {
  bool ok = true;
  if (partition->fsInfoSector != 0 && partition->fsInfoStale) {
    if (WriteFsInfo(partition)) {
      partition->fsInfoStale = false;
    } else {
      ok = false;
    }
  }
  if (!FlushSectorCache(partition->cache)) return false;
  partition->pendingRelease = partition->pendingAllocation = false;
  partition->cache->foldersFirst = false;
  return SyncSectors(partition->device) == 0 && ok;
}

bool FlushChanges(FatPartition* partition) {
  if (!FlushSectorCache(partition->cache)) return false;
  partition->pendingRelease = partition->pendingAllocation = false;
  partition->cache->foldersFirst = false;
  return true;
}
