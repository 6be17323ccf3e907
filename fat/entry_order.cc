// SPDX-License-Identifier: GPL-3.0-or-later
#include "fat/entry_order.h"

#include "fat/entry_write.h"

namespace {

constexpr uint8_t kDeletedMark = 0xE5;

// true when the slots of the set, and the slot after it (the end marker of a set added at the
// end of the folder), all lie in the short entry's sector.
bool SetInOneSector(FatPartition* p, const FatDirEntry* entry) {
  if (SlotSector(p, entry->setStart) != SlotSector(p, entry->shortPos)) return false;
  return entry->shortPos.slot < static_cast<int32_t>(kSectorSize / 32) - 1;
}

bool WriteShortByte(FatPartition* p, const DirPos& pos, uint8_t value) {
  return CacheWrite(p->cache, &value, SlotSector(p, pos), static_cast<uint32_t>(pos.slot) * 32, 1);
}

}  // namespace

FatError AddEntryInOrder(FatPartition* p, FatDirEntry* entry, uint32_t folderCluster,
                         const FatDirEntry* renamed) {
  if (FatError refused = AddEntry(p, entry, folderCluster, renamed)) {
    CommitChanges(p);  // a folder extension made on the way is kept; it is part of the folder
    return refused;
  }
  if (!SetInOneSector(p, entry)) {
    if (!WriteShortByte(p, entry->shortPos, kDeletedMark) || !FlushChanges(p)) return kFatIoError;
    if (!WriteShortByte(p, entry->shortPos, entry->raw[0])) return kFatIoError;
  }
  return FlushChanges(p) ? 0 : kFatIoError;
}

bool RemoveEntryInOrder(FatPartition* p, const FatDirEntry* entry) {
  if (!SetInOneSector(p, entry)) {
    if (!WriteShortByte(p, entry->shortPos, kDeletedMark) || !FlushChanges(p)) return false;
  }
  return RemoveEntry(p, entry);
}
