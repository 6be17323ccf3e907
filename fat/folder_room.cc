// SPDX-License-Identifier: GPL-3.0-or-later
#include "fat/folder_room.h"

#include <cstring>

#include "fat/dir_entry.h"
#include "fat/path_target.h"

int FatFolderRoom(FatError& error, FatPartition* partition, const char* path, FolderRoom* room) {
  FatPartition* p = partition;
  const char* rest;
  if (!ResolvePathTarget(error, p, path, &rest)) return -1;
  FatDirEntry folder;
  if (!LookupPath(p, &folder, rest)) {
    error = kFatNotFound;
    return -1;
  }
  if (!(EntryAttributes(&folder) & kAttrFolder)) {
    error = kFatNotFolder;
    return -1;
  }
  uint32_t first = EntryFirstCluster(&folder);
  if (first == 0) first = p->rootCluster;
  *room = FolderRoom{};
  room->canGrow = first != 0;
  room->slotsPerCluster = p->bytesPerCluster / 32;
  DirPos pos{first, 0, 0};
  uint32_t hops = 0;
  bool atEnd = false;
  for (;;) {
    uint8_t mark;
    if (!atEnd) {
      if (!CacheRead(p->cache, &mark, SlotSector(p, pos), static_cast<uint32_t>(pos.slot) * 32,
                     1)) {
        error = kFatIoError;
        return -1;
      }
      atEnd = mark == 0x00;
    }
    if (atEnd) ++room->freeSlots;
    if (!AdvanceDirPos(p, &pos, &hops, false)) break;
  }
  return 0;
}

uint32_t TakeFolderRoom(FolderRoom* room, uint32_t slots) {
  // A set added at the end is followed by a new end marker, which needs a slot of its own.
  if (room->freeSlots >= slots + 1) {
    room->freeSlots -= slots;
    return 0;
  }
  if (!room->canGrow || room->slotsPerCluster == 0) return 0;
  uint32_t missing = slots + 1 - room->freeSlots;
  uint32_t clusters = (missing + room->slotsPerCluster - 1) / room->slotsPerCluster;
  room->freeSlots = room->freeSlots + clusters * room->slotsPerCluster - slots;
  return clusters;
}

uint32_t EntrySetSlots(const char* utf8Name) {
  uint32_t units = 0;
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(utf8Name); *c; ++c) {
    if ((*c & 0xC0) == 0x80) continue;  // continuation byte
    units += *c >= 0xF0 ? 2 : 1;        // four-byte sequences need a surrogate pair
  }
  return (units + 12) / 13 + 1;
}
