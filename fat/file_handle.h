// SPDX-License-Identifier: GPL-3.0-or-later
// File handles: reads and writes of a file's contents at any position. Each handle keeps a map of
// its chain in runs of contiguous clusters, followed once as far as reads, seeks and writes reach
// and extended as writes link clusters, so that no access walks the chain from its first cluster
// again. Whole sectors move between the caller's buffer and the device directly, contiguous
// clusters in one transfer; partial sectors go through the cache. The directory entry is rewritten, and the change committed, at close
// (and, when an open truncates, once more at open). At close the contents and the table entries
// that own them reach the device before the entry that gives the file its size.
#pragma once
#include <cstdint>
#include <vector>

#include "fat/dir_entry.h"
#include "fat/fat_error.h"
#include "fat/partition.h"

constexpr uint32_t OpenRead = 0;
constexpr uint32_t OpenWrite = 1;
constexpr uint32_t OpenReadWrite = 2;
constexpr uint32_t OpenAccessMask = 3;
constexpr uint32_t OpenAppend = 0x8;
constexpr uint32_t OpenCreate = 0x100;
constexpr uint32_t OpenTruncate = 0x200;
constexpr uint32_t OpenExclusive = 0x400;
// With write access: the file's new contents go to clusters of their own, starting empty, and
// the entry is left as it is until FatClose. There a new file gets its entry, and an existing
// one takes the new clusters, size and time in one write of its folder sector, after which the
// old clusters are freed; FatAbandon drops the new contents instead. Until then, and after any
// interruption before that write, the file is exactly as it was (or absent). Replacing needs
// room for both contents at once.
constexpr uint32_t OpenReplace = 0x800;

// Largest file size: one byte below 4 GiB.
constexpr uint32_t kMaxFileSize = 0xFFFFFFFF;

// A stretch of a file's chain on contiguous clusters: the file's clusters `index` ..
// `index + count - 1` (counted from 0) are clusters `first` .. `first + count - 1`.
struct ClusterRun {
  uint32_t index = 0;
  uint32_t first = 0;
  uint32_t count = 0;
};

struct FatFile {
  uint32_t size = 0;
  uint32_t startCluster = 0;  // 0 = none
  uint32_t position = 0;      // offset of the next read or write
  // The chain from `startCluster` as far as it has been followed: `mappedClusters` clusters in
  // runs, in file order. `mapEnded`: the cluster after the last one mapped is no data cluster
  // (the chain ends there, or breaks). Written only by the handle's own reads, seeks, writes and
  // size changes; a change of the chain through another handle is not seen.
  std::vector<ClusterRun> runs;
  uint32_t mappedClusters = 0;
  uint8_t mapEnded = 0;
  uint8_t canRead = 0;
  uint8_t canWrite = 0;
  uint8_t append = 0;
  uint8_t inUse = 0;
  FatPartition* partition = nullptr;
  DirPos setStart{};
  DirPos shortPos{};
  uint8_t chainChecked = 0;  // the first read found no cluster twice within the size
  // OpenReplace: the entry is written at close. For a file that did not exist, `createOnClose`
  // is 1 and the entry is made then in folder `parentCluster` under `name`; otherwise
  // `oldStart` is the chain the replaced contents occupy (0 = none), freed after the switch.
  uint8_t replacing = 0;
  uint8_t createOnClose = 0;
  uint32_t oldStart = 0;
  uint32_t parentCluster = 0;
  uint16_t createTime = 0, createDate = 0;
  char name[kFatNameSize] = {};
};

// 0 with `file` open, or -1 with kFatNoPartition, kFatBadPath, kFatBadFlags, kFatExists,
// kFatIsFolder, kFatNotFound, kFatNotFolder, kFatNoSpace, kFatReadOnly, or kFatIoError when
// truncating could not free the old chain. Truncating empties the entry and commits at once (see
// DropContents in file_handle.cc); everything else reaches the entry at close.
int FatOpen(FatError& error, FatFile* file, FatPartition* partition, const char* path,
            uint32_t flags);
// Opens for reading the file whose entry a folder walk (DirFirstEntry/DirNextEntry) returned,
// without looking its path up again. 0, or -1 with kFatIsFolder when the entry is a
// folder.
int FatOpenEntry(FatError& error, FatFile* file, FatPartition* partition, const FatDirEntry& entry);
// 0, or -1 with kFatBadState (not open) or kFatIoError (the entry or the commit failed; the
// handle stays open). With OpenReplace the handle is always closed; a failure (kFatIoError, or
// kFatNoSpace / kFatExists when the new file's entry cannot be added) leaves the file as it was
// before the open, and its new clusters free.
int FatClose(FatError& error, FatFile* file);
// Closes a handle opened with OpenReplace without changing the file: the new contents' clusters
// are freed and committed, no entry is written. Other handles are closed as by FatClose.
// 0, or -1 with kFatBadState (not open) or kFatIoError (the commit failed).
int FatAbandon(FatError& error, FatFile* file);
// Bytes read (0 at the end). kFatPastEnd when the request passed the end (the shortened read
// still happens), kFatBadState for a handle without read access, kFatIoError when the chain broke
// or the device failed (the count then covers only the bytes delivered). The first read of a
// handle checks that no cluster comes twice within the clusters the size needs, and fails with
// kFatIoError and no bytes if one does.
int64_t FatRead(FatError& error, FatFile* file, uint8_t* buffer, uint32_t length);
// Bytes written, or -1 with kFatBadState (no write access) or kFatTooLarge (the file is already
// 4 GiB - 1). A short count comes with kFatNoSpace (volume full), kFatIoError (device failure)
// or kFatTooLarge (the write stopped at the 4 GiB - 1 limit); the size grows by the bytes counted.
int64_t FatWrite(FatError& error, FatFile* file, const uint8_t* buffer, uint32_t length);
// Moves the handle's position to `position` for the next read or write. The chain is followed
// only where the handle's map does not reach yet, each link once per handle. A position
// past the end reads nothing; on a write handle the next FatWrite (not in append mode) fills the
// gap from the end to the position with zeros first. 0, or -1 with kFatBadState (not open) or
// kFatIoError (the chain ends or loops before the end of the file; the handle keeps its old
// position).
int FatSeek(FatError& error, FatFile* file, uint32_t position);
// Sets the size of a file open for writing. Growing fills the new bytes with zeros (as a write
// would: kFatNoSpace, kFatIoError). Shrinking frees the clusters past the new end at once, and is
// therefore allowed only on a handle opened with OpenReplace (whose clusters no entry names yet);
// other handles get kFatBadState. The position is left where it was. 0, or -1 with the error.
int FatSetSize(FatError& error, FatFile* file, uint32_t size);
