// SPDX-License-Identifier: GPL-3.0-or-later
// Writing entry sets (long-name slots plus a numbered 8.3 alias) into folders, and deleting them.
// Changes stay in the cache; the calling operation commits them.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_set>

#include "fat/dir_entry.h"
#include "fat/fat_error.h"

// Writes the entry set for entry->name into the folder (0 = root). The caller fills raw bytes
// 11..31; the name is trimmed of outer spaces in place, raw bytes 0..10 and byte 12, setStart and
// shortPos are filled; they hold slot -1 when the set was never placed. 0, or the reason it was
// not added: kFatBadPath ("." or ".."), kFatBadName (not a valid name), kFatExists (the name is
// there, ignoring ASCII case), kFatNoSpace (no room, no alias left), kFatIoError (the folder
// could not be read or written). `renamed`, when given, is an entry of that folder the new set is
// to replace (a rename that changes only the letter case): its own names do not count as taken,
// its 8.3 name still does.
FatError AddEntry(FatPartition* partition, FatDirEntry* entry, uint32_t folderCluster,
                  const FatDirEntry* renamed = nullptr);
// 0 when `name` may name a new entry as it stands; kFatBadPath for "." and ".." (outer spaces
// aside), kFatBadName for a name that is not valid (see ValidNewName; one with an outer space included, which AddEntry
// would trim to another name). AddEntry makes these checks on the trimmed name before it reads
// the folder; the path operations make them on the name asked for.
FatError NewNameError(const char* name);
// Gives the entry set of `entry` the name `name` in place, in one folder sector: new long-name
// slots when the set has as many as the name needs and lies in one sector, or, for a set of a
// short entry alone, the lower-case flags of byte 12 when they spell `name`. The short entry, its
// alias and everything it names stay. Changes stay in the cache. true when done; false when it
// cannot be done in place (nothing changed) or a slot could not be read or written.
bool RenameSetInPlace(FatPartition* partition, const FatDirEntry* entry, const char* name);
// Marks every slot from setStart to shortPos deleted. false: the folder ended first or a slot
// could not be read or written. An entry whose set AddEntry refused to place (shortPos.slot -1)
// has nothing to remove: true.
bool RemoveEntry(FatPartition* partition, const FatDirEntry* entry);
// The 11 bytes of an alias BASE~N.EXT for `name` that is not among `taken` (upper-case 8.3
// texts such as "REPOR~01.TXT"): tails ~01 to ~99, then ~100 to ~999999 with fewer characters of
// the name before them. false when all are taken.
bool PickShortAlias(const char* name, const std::unordered_set<std::string>& taken,
                    uint8_t alias[11]);
