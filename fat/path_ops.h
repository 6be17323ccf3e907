// SPDX-License-Identifier: GPL-3.0-or-later
// Path-level operations other than file contents: delete, rename/move, make folder, list.
// Each takes the caller's error variable and the partition (paths are within it), sets it only on failure, and commits its changes
// (FSInfo, cache flush, device sync) before it returns.
#pragma once
#include <cstdint>

#include "fat/dir_entry.h"
#include "fat/fat_error.h"
#include "fat/partition.h"

struct FatDirIterator {
  FatPartition* partition = nullptr;
  FatDirEntry entry{};      // the entry FatDirNext returns next (valid while hasEntry is 1)
  uint32_t dirCluster = 0;  // first cluster of the folder, 0 = root
  uint8_t inUse = 0;
  uint8_t hasEntry = 0;
};

// 0, or -1 with kFatNoPartition (partition null), kFatBadPath (root, "." or ".."), kFatNotFound,
// kFatNotEmpty (folder not empty), kFatIoError. kFatIoError also when another entry of the same
// folder owns one of the entry's clusters (a damaged volume, or a move cut short): nothing is
// changed then, since freeing them would hand out clusters that entry still uses. FatChainShared
// tells this case apart. An entry marked as the source of a rename (kCaseRenameSource: one that
// failed part way, whose target may hold the same chain) loses its name only; its chain stays.
int FatUnlink(FatError& error, FatPartition* partition, const char* path);
// true when the entry `path` names shares a cluster with another entry of its folder.
bool FatChainShared(FatPartition* partition, const char* path);
// Renames or moves an entry. A new path that differs from the old one only in letter case names
// the entry itself: it gets the new name. 0, or -1 with kFatNoPartition,
// kFatBadPath (also: root, dot entries, a folder into itself or below itself), kFatNotFound,
// kFatExists (another entry has the new name), kFatNotFolder, kFatNoSpace (no room), kFatIoError.
// An interruption may leave the entry under both names, the old one marked for the repair
// (fat/chain_repair.h); never under neither.
int FatRename(FatError& error, FatPartition* partition, const char* oldPath, const char* newPath);
// FatRename, except that another entry at the new path is replaced: a file by a file, an empty
// folder by a folder. The replaced entry switches to the source's contents in one write and its
// old chain is freed last; at every write the new path names its old contents or its new ones.
// Further errors: kFatIsFolder (a file onto a folder), kFatNotFolder (a folder onto a file),
// kFatNotEmpty (onto a folder that holds entries), kFatIoError also when the replaced chain is
// shared with another entry.
int FatRenameReplacing(FatError& error, FatPartition* partition, const char* oldPath,
                       const char* newPath);
// 0, or -1 with kFatNoPartition, kFatBadPath, kFatExists, kFatNotFolder, kFatNoSpace,
// kFatIoError.
int FatMkdir(FatError& error, FatPartition* partition, const char* path);
// Sets the write time and date words of the entry `path` names (a file or a folder). 0, or -1
// with kFatNoPartition, kFatBadPath (root, "." or ".."), kFatNotFound, kFatIoError.
int FatSetWriteTime(FatError& error, FatPartition* partition, const char* path, uint16_t time,
                    uint16_t date);
// The iterator, positioned on the folder's first entry, or nullptr with kFatNoPartition,
// kFatBadPath, kFatNotFound, kFatNotFolder.
FatDirIterator* FatDirOpen(FatError& error, FatDirIterator* iterator, FatPartition* partition,
                           const char* path);
// 1 after copying the current entry's name into `name` (kFatNameSize bytes, zero-filled) and
// moving on; 0 when no entry is left; -1 with kFatBadState when the iterator is not in
// use.
int FatDirNext(FatError& error, FatDirIterator* iterator, char* name);
// 0; the iterator is no longer in use.
int FatDirClose(FatError& error, FatDirIterator* iterator);
