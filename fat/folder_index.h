// SPDX-License-Identifier: GPL-3.0-or-later
// An in-memory index of the folders in use: each one's names (long names and 8.3 names, keyed as
// the engine compares them, ASCII case ignored) and which of its slots are free. Built from one
// walk of the folder the first time it is asked about, and kept true by the entry writes
// (fat/entry_write.h), so that finding a name is a hash probe and a new name costs no walk of
// its folder. A folder whose walk meets anything the index cannot follow (a sector that cannot
// be read, an end marker the walk steps over, a looping chain) is not indexed and is walked as
// before; a write that fails part way drops its folder's index. A hit is checked against the
// short entry it names (read through the cache) before it is believed.
//
// Memory: all the indexes of a partition hold at most kMaxIndexedEntries entries together (any
// one FAT folder fits), at most 1,024 folders; the folder used longest ago goes first. About 185
// bytes an entry with names of up to 15 bytes (a longer name's own bytes on top): 1.8 MB for a
// folder of 10,000 entries, some 12 MB at the bound.
// The names are wiped when an index goes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fat/dir_entry.h"
#include "fat/partition.h"

constexpr uint32_t kMaxIndexedEntries = 1 << 16;

struct FolderIndex;

// The index of the folder with first cluster `folder` (0 = the root), built when it has none
// yet; nullptr when the folder cannot be indexed (it is then walked).
FolderIndex* UseFolderIndex(FatPartition* partition, uint32_t folder);

// FindInFolder's answer from the index in `result`: kFound with `entry` (raw bytes read through
// the cache), kMissing, or kReadFailed when the short entry could not be read. false when a hit
// no longer matched the folder: the index is dropped and the folder must be walked.
bool IndexFind(FatPartition* partition, FolderIndex* index, const char* name, size_t length,
               bool folderOnly, FatDirEntry* entry, FolderSearch* result);
// Whether an entry's long name or stored 8.3 name equals `text` exactly.
bool IndexHasExactName(FolderIndex* index, const char* text);
// Whether an entry other than the one whose short entry is at `skip` (when given) has `name`
// as its name or stored 8.3 name, ASCII case ignored.
bool IndexNameExists(FatPartition* partition, FolderIndex* index, const char* name,
                     const DirPos* skip);
// Whether an alias text (upper-case 8.3 form such as "REPOR~01.TXT") is taken in the folder:
// an entry's stored 8.3 name, or a name of at most 12 bytes, equals it ignoring ASCII case.
bool IndexAliasTaken(FolderIndex* index, const std::string& text);
// The first alias number worth trying for the alias stem `key` (the numbers below it are
// taken), and the note that `number` has just been taken.
uint32_t IndexFirstAliasNumber(FolderIndex* index, const std::string& key);
void IndexNoteAliasNumber(FolderIndex* index, const std::string& key, uint32_t number);
// Where a walk for `needed` free slots in a row should start: the first slot of the first run
// of deleted slots long enough, or of the run that reaches the end marker; the last slot of the
// folder when no slot is free.
DirPos IndexRoomStart(FatPartition* partition, FolderIndex* index, uint32_t needed);

// Updates after a completed write: the set of `entry` (setStart .. shortPos, raw bytes as
// written) now stands in the folder `folder` (0 = root); the set of `entry` is gone; the set of
// `entry` has a new name (its slots unchanged). Each drops the index when it cannot follow.
void IndexNoteAdded(FatPartition* partition, uint32_t folder, const FatDirEntry* entry);
void IndexNoteRemoved(FatPartition* partition, const FatDirEntry* entry);
void IndexNoteRenamed(FatPartition* partition, const FatDirEntry* entry, const char* name,
                      const uint8_t* shortRaw);
// Drops the index of the folder whose chain holds the slot `pos` / the cluster `cluster`
// (nothing when none does); drops every index.
void DropFolderIndexAt(FatPartition* partition, const DirPos& pos);
void DropFolderIndexOfCluster(FatPartition* partition, uint32_t cluster);
void DropFolderIndexes(FatPartition* partition);

// Entries held by all the indexes of the partition, and the folders indexed (for tests and the
// memory figure).
uint32_t IndexedEntryCount(const FatPartition* partition);
uint32_t IndexedFolderCount(const FatPartition* partition);
