// SPDX-License-Identifier: GPL-3.0-or-later
#include "fat/file_handle.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "fat/allocation_table.h"
#include "fat/dos_time.h"
#include "fat/entry_order.h"
#include "fat/entry_write.h"
#include "fat/le_bytes.h"
#include "fat/path_target.h"

namespace {

struct Point {
  uint32_t cluster, sector, byte;
};

int Fail(FatError& error, FatError code) {
  error = code;
  return -1;
}

// true when the cluster that holds byte `offset` would lie further along the chain than the
// volume has clusters: the chain must run in a circle.
bool ChainLoops(const FatPartition* p, uint64_t offset) {
  return offset / p->bytesPerCluster >= p->clusterCount;
}

// true when one of the first `needed` clusters of the chain from `start` comes round again, so
// that reading `needed` clusters would read some of them twice. Floyd's walk: the fast point
// moves two links for each of the slow one; for a loop whose first cluster is the m-th and whose
// length is l they meet at a multiple of l between m and m + l - 1, so needed - 1 steps suffice
// when m + l <= needed. A chain that ends cannot loop. About 3 x needed table look-ups.
bool ChainRepeats(FatPartition* p, uint32_t start, uint32_t needed) {
  uint32_t slow = start;
  uint32_t fast = start;
  for (uint32_t i = 1; i < needed; ++i) {
    for (int hop = 0; hop < 2; ++hop) {
      fast = FatGet(p, fast);
      if (!IsDataCluster(p, fast)) return false;
    }
    slow = FatGet(p, slow);
    if (slow == fast) return true;
  }
  return false;
}

// Frees clusters past the ones the size needs; a file of size 0 keeps none.
void TrimChain(FatPartition* p, FatFile* file) {
  if (!IsDataCluster(p, file->startCluster)) return;
  if (file->size == 0) {
    FatFreeChain(p, file->startCluster);
    file->startCluster = 0;
    return;
  }
  uint32_t keep =
      static_cast<uint32_t>((uint64_t{file->size} + p->bytesPerCluster - 1) / p->bytesPerCluster);
  uint32_t c = file->startCluster;
  for (uint32_t i = 1; i < keep; ++i) {
    uint32_t next = FatGet(p, c);
    if (!IsDataCluster(p, next)) return;
    c = next;
  }
  uint32_t extra = FatGet(p, c);
  if (IsDataCluster(p, extra)) {
    FatSet(p, c, EndOfChain);
    FatFreeChain(p, extra);
  }
}

// Drops the contents of an existing file at open. The entry is emptied (no clusters, size 0)
// before its chain is freed, and the change is committed at once, so that the device never holds
// an entry pointing into freed clusters, whatever is allocated later. false when the chain could
// not be freed or the commit failed; when nothing was freed the entry is put back as it was.
bool DropContents(FatPartition* p, const FatDirEntry& entry) {
  uint32_t start = EntryFirstCluster(&entry);
  uint32_t sector = SlotSector(p, entry.shortPos);
  uint32_t offset = static_cast<uint32_t>(entry.shortPos.slot) * 32;
  uint8_t raw[32];
  std::memcpy(raw, entry.raw, 32);
  Store16(raw + kEntryClusterHigh, 0);
  Store16(raw + kEntryClusterLow, 0);
  Store32(raw + kEntrySize, 0);
  if (!CacheWrite(p->cache, raw, sector, offset, 32)) return false;
  if (!FatFreeChain(p, start)) {
    if (FatGet(p, start) != 0) {
      CacheWrite(p->cache, entry.raw, sector, offset, 32);  // nothing was freed
    } else {
      CommitChanges(p);  // part of the chain is free: at worst its rest is lost, never shared
    }
    return false;
  }
  return CommitChanges(p);
}

// The end point of a handle whose chain starts at `start` and holds `size` bytes.
void SetEndPoint(FatPartition* p, FatFile* file, uint32_t start, uint32_t size) {
  file->appendCluster = start != 0 ? FatLastCluster(p, start) : 0;
  file->appendSector = (size % p->bytesPerCluster) / kSectorSize;
  file->appendByte = size % kSectorSize;
  if (size != 0 && size % p->bytesPerCluster == 0) {
    file->appendSector = p->sectorsPerCluster;
    file->appendByte = 0;
  }
}

// The point of byte `offset` of the file (at most its size), walking the chain once: from the
// current point when that lies at or before the cluster wanted (it matches the position while the
// position is within the size), else from the first cluster. false when the chain ends or loops
// first.
bool PointAt(FatPartition* p, const FatFile* file, uint32_t offset, Point* point) {
  const uint32_t spc = p->sectorsPerCluster;
  if (offset == 0) {
    *point = file->startCluster != 0 ? Point{file->startCluster, 0, 0} : Point{0, spc, 0};
    return true;
  }
  const uint32_t index = (offset - 1) / p->bytesPerCluster;
  if (index >= p->clusterCount || !IsDataCluster(p, file->startCluster)) return false;
  uint32_t cluster = file->startCluster;
  uint32_t at = 0;
  if (file->position != 0 && file->position <= file->size && IsDataCluster(p, file->cluster)) {
    uint32_t currentIndex = (file->position - 1) / p->bytesPerCluster;
    if (currentIndex <= index) {
      cluster = file->cluster;
      at = currentIndex;
    }
  }
  for (; at < index; ++at) {
    cluster = FatGet(p, cluster);
    if (!IsDataCluster(p, cluster)) return false;
  }
  const uint32_t within = offset - index * p->bytesPerCluster;  // 1 .. bytesPerCluster
  *point = Point{cluster, within / kSectorSize, within % kSectorSize};
  return true;
}

// Puts the current point at min(position, size). false when the chain is broken.
bool PlaceCurrentPoint(FatPartition* p, FatFile* file, uint32_t position) {
  Point point;
  if (!PointAt(p, file, std::min(position, file->size), &point)) return false;
  file->cluster = point.cluster;
  file->sector = point.sector;
  file->byteInSector = point.byte;
  file->position = position;
  return true;
}

// Writes zeros from the end of the file up to the position (which lies past the end). The current
// point is at the end. false with `error` set when not all of the gap could be filled; the
// position is then where it was, past the new end.
bool FillGap(FatError& error, FatFile* file) {
  static constexpr uint8_t kZeros[65536] = {};
  const uint32_t target = file->position;
  const uint8_t append = file->append;
  file->append = 0;
  file->position = file->size;
  bool ok = true;
  while (ok && file->position < target) {
    uint32_t n = std::min<uint32_t>(sizeof kZeros, target - file->position);
    ok = FatWrite(error, file, kZeros, n) == n;
  }
  file->append = append;
  file->position = target;
  return ok;
}

// FatOpen with OpenReplace and write access: the entry (or, for a new file, its name) is noted;
// nothing that names the file changes.
int OpenForReplace(FatError& error, FatFile* file, FatPartition* p, const char* rest,
                   uint32_t flags, const FatDirEntry* existing, bool canRead) {
  FatFile opened;
  if (existing != nullptr) {
    if (EntryAttributes(existing) & kAttrReadOnly) return Fail(error, kFatReadOnly);
    opened.oldStart = EntryFirstCluster(existing);
    opened.setStart = existing->setStart;
    opened.shortPos = existing->shortPos;
  } else {
    if (!(flags & OpenCreate)) return Fail(error, kFatNotFound);
    const char* name;
    if (!FindParentFolder(error, p, rest, &opened.parentCluster, &name)) return -1;
    size_t length = std::strlen(name);
    if (length >= kFatNameSize) return Fail(error, kFatBadName);
    std::memcpy(opened.name, name, length);
    // The checks AddEntry makes at close, made now so that a name it would refuse costs no copy.
    if (FatError refused = NewNameError(opened.name)) return Fail(error, refused);
    opened.createOnClose = 1;
    opened.createTime = DosTimeNow();
    opened.createDate = DosDateNow();
  }
  // No cluster yet: both points lie "past the end of cluster 0", so the first write allocates
  // the chain's first cluster, and an empty file never takes one.
  opened.replacing = 1;
  opened.partition = p;
  opened.canRead = canRead;
  opened.canWrite = 1;
  opened.append = (flags & OpenAppend) ? 1 : 0;
  opened.sector = opened.appendSector = p->sectorsPerCluster;
  opened.inUse = 1;
  *file = opened;
  return 0;
}

// Frees the chain a replacing handle wrote and commits. false when the commit failed.
bool DropNewChain(FatPartition* p, FatFile* file) {
  if (IsDataCluster(p, file->startCluster)) FatFreeChain(p, file->startCluster);
  file->startCluster = 0;
  return CommitChanges(p);
}

// Stores size, first cluster and write time in a short entry's bytes.
void StampEntry(uint8_t* raw, uint32_t size, uint32_t start) {
  Store32(raw + kEntrySize, size);
  Store16(raw + kEntryClusterHigh, static_cast<uint16_t>(start >> 16));
  Store16(raw + kEntryClusterLow, static_cast<uint16_t>(start));
  Store16(raw + kEntryWriteTime, DosTimeNow());
  uint16_t date = DosDateNow();
  Store16(raw + kEntryWriteDate, date);
  Store16(raw + kEntryAccessDate, date);
}

// FatClose of a replacing handle. The new chain and its data are committed first; then one
// folder-sector write makes the file name them (a new entry set for a new file, see
// AddEntryInOrder); then the old chain is freed. Any failure before the switch frees the new
// chain again, so the file is left as it was.
int CloseReplacing(FatError& error, FatFile* file) {
  FatPartition* p = file->partition;
  file->inUse = 0;
  TrimChain(p, file);
  if (!FlushChanges(p)) {
    DropNewChain(p, file);
    return Fail(error, kFatIoError);
  }
  if (file->createOnClose) {
    FatDirEntry entry{};
    std::memcpy(entry.name, file->name, sizeof entry.name);
    Store16(entry.raw + kEntryCreateTime, file->createTime);
    Store16(entry.raw + kEntryCreateDate, file->createDate);
    StampEntry(entry.raw, file->size, file->startCluster);
    FatError added = AddEntryInOrder(p, &entry, file->parentCluster);
    if (added != 0) {
      // After a failed commit the set may be on the device in part: it is marked deleted, and
      // that committed, before its clusters are freed (else they stay owned, at worst lost).
      if (added == kFatIoError && (!RemoveEntry(p, &entry) || !CommitChanges(p))) {
        return Fail(error, added);
      }
      DropNewChain(p, file);
      return Fail(error, added);
    }
    return CommitChanges(p) ? 0 : Fail(error, kFatIoError);
  }
  uint8_t before[32];
  uint8_t after[32];
  uint32_t sector = SlotSector(p, file->shortPos);
  uint32_t offset = static_cast<uint32_t>(file->shortPos.slot) * 32;
  if (!CacheRead(p->cache, before, sector, offset, 32)) {
    DropNewChain(p, file);
    return Fail(error, kFatIoError);
  }
  std::memcpy(after, before, 32);
  StampEntry(after, file->size, file->startCluster);
  if (!CacheWrite(p->cache, after, sector, offset, 32) || !FlushChanges(p)) {
    // The old entry goes back, and must be on the device, before the new chain is freed.
    if (CacheWrite(p->cache, before, sector, offset, 32) && CommitChanges(p)) DropNewChain(p, file);
    return Fail(error, kFatIoError);
  }
  bool freed = !IsDataCluster(p, file->oldStart) || FatFreeChain(p, file->oldStart);
  if (!CommitChanges(p) || !freed) return Fail(error, kFatIoError);  // at worst lost clusters
  return 0;
}

}  // namespace

int FatOpen(FatError& error, FatFile* file, FatPartition* partition, const char* path,
            uint32_t flags) {
  FatPartition* p = partition;
  const char* rest;
  if (!ResolvePathTarget(error, p, path, &rest)) return -1;
  uint32_t access = flags & OpenAccessMask;
  if (access == 3) return Fail(error, kFatBadFlags);
  bool canRead = access != OpenWrite;
  bool canWrite = access != OpenRead;

  FatDirEntry entry;
  bool exists = LookupPath(p, &entry, rest);
  if (!exists && entry.readFailed) return Fail(error, kFatIoError);
  if (exists && (flags & OpenCreate) && (flags & OpenExclusive)) return Fail(error, kFatExists);
  if (exists && (EntryAttributes(&entry) & kAttrFolder)) return Fail(error, kFatIsFolder);
  if (canWrite && (flags & OpenReplace))
    return OpenForReplace(error, file, p, rest, flags, exists ? &entry : nullptr, canRead);
  bool created = false;
  if (!exists) {
    if (!(flags & OpenCreate)) return Fail(error, kFatNotFound);
    uint32_t parent;
    const char* name;
    if (!FindParentFolder(error, p, rest, &parent, &name)) return -1;
    std::memset(&entry, 0, sizeof entry);
    size_t length = std::strlen(name);
    if (length >= kFatNameSize) return Fail(error, kFatBadName);
    std::memcpy(entry.name, name, length);
    if (FatError refused = NewNameError(entry.name)) return Fail(error, refused);
    Store16(entry.raw + kEntryCreateTime, DosTimeNow());
    Store16(entry.raw + kEntryCreateDate, DosDateNow());
    if (FatError refused = AddEntry(p, &entry, parent)) return Fail(error, refused);
    created = true;
  }
  uint32_t size = EntrySize(&entry);
  if (canWrite && (EntryAttributes(&entry) & kAttrReadOnly)) return Fail(error, kFatReadOnly);
  uint32_t start = EntryFirstCluster(&entry);
  if ((flags & OpenTruncate) && canWrite && start != 0) {
    if (!DropContents(p, entry)) return Fail(error, kFatIoError);
    start = 0;
    size = 0;
  }
  if (canWrite && start == 0) {
    start = FatLinkNext(p, 0);
    if (start == 0) {
      if (created) CommitChanges(p);
      return Fail(error, kFatNoSpace);
    }
  }
  if (created && !canWrite) CommitChanges(p);

  *file = FatFile{};
  file->partition = p;
  file->size = size;
  file->startCluster = start;
  file->canRead = canRead;
  file->canWrite = canWrite;
  file->setStart = entry.setStart;
  file->shortPos = entry.shortPos;
  file->cluster = start;
  SetEndPoint(p, file, start, size);
  file->append = (flags & OpenAppend) ? 1 : 0;
  file->inUse = 1;
  return 0;
}

int FatClose(FatError& error, FatFile* file) {
  if (file == nullptr || !file->inUse) return Fail(error, kFatBadState);
  if (file->replacing) return CloseReplacing(error, file);
  if (file->canWrite) {
    FatPartition* p = file->partition;
    // The data written and the clusters that hold it reach the device before the entry that
    // gives the file its new size; the chain is trimmed after, in the commit with the entry
    // (freed clusters stay owned until the entry no longer covers them).
    if (!FlushChanges(p)) return Fail(error, kFatIoError);
    TrimChain(p, file);
    uint8_t raw[32];
    uint32_t sector = SlotSector(p, file->shortPos);
    uint32_t offset = static_cast<uint32_t>(file->shortPos.slot) * 32;
    bool ok = CacheRead(p->cache, raw, sector, offset, 32);
    if (ok) {
      StampEntry(raw, file->size, file->startCluster);
      ok = CacheWrite(p->cache, raw, sector, offset, 32);
    }
    if (!CommitChanges(p) || !ok) return Fail(error, kFatIoError);
  }
  file->inUse = 0;
  return 0;
}

int FatAbandon(FatError& error, FatFile* file) {
  if (file == nullptr || !file->inUse) return Fail(error, kFatBadState);
  if (!file->replacing) return FatClose(error, file);
  file->inUse = 0;
  return DropNewChain(file->partition, file) ? 0 : Fail(error, kFatIoError);
}

int64_t FatRead(FatError& error, FatFile* file, uint8_t* buffer, uint32_t length) {
  if (file == nullptr || !file->inUse || !file->canRead) {
    error = kFatBadState;
    return 0;
  }
  if (file->position >= file->size) return 0;
  FatPartition* p = file->partition;
  if (!file->chainChecked) {
    uint32_t needed =
        static_cast<uint32_t>((uint64_t{file->size} + p->bytesPerCluster - 1) / p->bytesPerCluster);
    if (IsDataCluster(p, file->startCluster) && ChainRepeats(p, file->startCluster, needed)) {
      error = kFatIoError;
      return 0;
    }
    file->chainChecked = 1;
  }
  uint32_t remaining = length;
  if (uint64_t{file->position} + length > file->size) {
    error = kFatPastEnd;
    remaining = file->size - file->position;
  }
  const uint32_t spc = p->sectorsPerCluster;
  Point at{file->cluster, file->sector, file->byteInSector};
  // Where the bytes delivered end, as the handle keeps it: at the end of a cluster the point stays
  // in that cluster (seeks count on it), even when a failed transfer had already stepped on.
  Point reached = at;
  uint32_t done = 0;
  while (remaining > 0) {
    if (at.sector == spc) {
      uint32_t next = FatGet(p, at.cluster);
      if (!IsDataCluster(p, next) || ChainLoops(p, file->position + done)) {
        error = kFatIoError;
        break;
      }
      at = Point{next, 0, 0};
    }
    if (!IsDataCluster(p, at.cluster)) {
      error = kFatIoError;
      break;
    }
    uint32_t sector = ClusterFirstSector(p, at.cluster) + at.sector;
    if (at.byte != 0 || remaining < kSectorSize) {
      uint32_t n = std::min(kSectorSize - at.byte, remaining);
      if (!CacheRead(p->cache, buffer + done, sector, at.byte, n)) {
        error = kFatIoError;
        break;
      }
      at.byte += n;
      done += n;
      remaining -= n;
      if (at.byte == kSectorSize) at = Point{at.cluster, at.sector + 1, 0};
      reached = at;
      continue;
    }
    // Whole sectors: one transfer across every cluster that follows contiguously.
    uint32_t wanted = remaining / kSectorSize;
    uint32_t run = std::min(spc - at.sector, wanted);
    Point end{at.cluster, at.sector + run, 0};
    while (run < wanted && end.sector == spc &&
           !ChainLoops(p, uint64_t{file->position} + done + uint64_t{run} * kSectorSize)) {
      uint32_t next = FatGet(p, end.cluster);
      if (next != end.cluster + 1 || !IsDataCluster(p, next)) break;
      uint32_t add = std::min(spc, wanted - run);
      run += add;
      end = Point{next, add, 0};
    }
    if (!CachePrepareDirectRead(p->cache, sector, run) ||
        ReadSectors(p->device, sector, run, buffer + done) != 0) {
      error = kFatIoError;
      break;
    }
    at = end;
    reached = at;
    done += run * kSectorSize;
    remaining -= run * kSectorSize;
  }
  file->cluster = reached.cluster;
  file->sector = reached.sector;
  file->byteInSector = reached.byte;
  file->position += done;
  return done;
}

int64_t FatWrite(FatError& error, FatFile* file, const uint8_t* buffer, uint32_t length) {
  if (file == nullptr || !file->inUse || !file->canWrite) return Fail(error, kFatBadState);
  if (length == 0) return 0;
  if (!file->append && file->position > file->size) {
    if (file->position >= kMaxFileSize) return Fail(error, kFatTooLarge);
    if (!FillGap(error, file)) return -1;
  }
  uint32_t start = file->append ? file->size : file->position;
  bool limited = uint64_t{start} + length > kMaxFileSize;
  if (limited) {
    length = kMaxFileSize - start;
    if (length == 0) return Fail(error, kFatTooLarge);
  }
  bool extends = uint64_t{start} + length > file->size;
  FatPartition* p = file->partition;
  const uint32_t spc = p->sectorsPerCluster;
  Point at = file->append ? Point{file->appendCluster, file->appendSector, file->appendByte}
                          : Point{file->cluster, file->sector, file->byteInSector};
  Point reached = at;  // where the bytes written end, as FatRead keeps it
  uint32_t remaining = length;
  uint32_t done = 0;
  FatError stop = 0;
  while (remaining > 0) {
    if (at.sector == spc) {
      if (ChainLoops(p, uint64_t{start} + done) && IsDataCluster(p, FatGet(p, at.cluster))) {
        stop = kFatIoError;  // an existing successor this far along: the chain loops
        break;
      }
      uint32_t next = FatLinkNext(p, at.cluster);
      if (next == 0) {
        stop = kFatNoSpace;
        break;
      }
      if (file->startCluster == 0) file->startCluster = next;  // a replacing handle's first
      at = Point{next, 0, 0};
      if (reached.cluster == 0) reached = at;  // the file's first cluster: its start is the place
    }
    if (!IsDataCluster(p, at.cluster)) {
      stop = kFatIoError;
      break;
    }
    uint32_t sector = ClusterFirstSector(p, at.cluster) + at.sector;
    if (at.byte != 0 || remaining < kSectorSize) {
      uint32_t n = std::min(kSectorSize - at.byte, remaining);
      bool last = n == remaining;
      bool ok;
      if (extends && last && at.byte == 0) {
        ok = CacheEraseWrite(p->cache, buffer + done, sector, 0, n);
      } else {
        ok = CacheWrite(p->cache, buffer + done, sector, at.byte, n);
        if (ok && extends && last && at.byte + n < kSectorSize) {
          // Bytes past the new end of the file are not file data: keep them zero.
          static constexpr uint8_t kZeros[kSectorSize] = {};
          ok = CacheWrite(p->cache, kZeros, sector, at.byte + n, kSectorSize - at.byte - n);
        }
      }
      if (!ok) {
        stop = kFatIoError;
        break;
      }
      at.byte += n;
      done += n;
      remaining -= n;
      if (at.byte == kSectorSize) at = Point{at.cluster, at.sector + 1, 0};
      reached = at;
      continue;
    }
    // Whole sectors: allocate ahead while the new clusters stay contiguous, then one transfer.
    uint32_t wanted = remaining / kSectorSize;
    uint32_t run = std::min(spc - at.sector, wanted);
    Point end{at.cluster, at.sector + run, 0};
    bool full = false;
    while (run < wanted && end.sector == spc &&
           !ChainLoops(p, uint64_t{start} + done + uint64_t{run} * kSectorSize)) {
      uint32_t next = FatLinkNext(p, end.cluster);
      if (next == 0) {
        full = true;
        break;
      }
      if (next != end.cluster + 1) break;  // linked; the next pass starts a new run there
      uint32_t add = std::min(spc, wanted - run);
      run += add;
      end = Point{next, add, 0};
    }
    CachePrepareDirectWrite(p->cache, sector, run);
    if (WriteSectors(p->device, sector, run, buffer + done) != 0) {
      stop = kFatIoError;
      break;
    }
    at = end;
    reached = at;
    done += run * kSectorSize;
    remaining -= run * kSectorSize;
    if (full && remaining > 0) {
      stop = kFatNoSpace;
      break;
    }
  }
  if (stop != 0) {
    error = stop;
  } else if (limited) {
    error = kFatTooLarge;
  }
  if (file->append) {
    file->appendCluster = reached.cluster;
    file->appendSector = reached.sector;
    file->appendByte = reached.byte;
    file->size += done;
  } else {
    file->cluster = reached.cluster;
    file->sector = reached.sector;
    file->byteInSector = reached.byte;
    file->position += done;
    file->size = std::max(file->size, file->position);
  }
  return done;
}

int FatOpenEntry(FatError& error, FatFile* file, FatPartition* p, const FatDirEntry& entry) {
  if (EntryAttributes(&entry) & kAttrFolder) return Fail(error, kFatIsFolder);
  *file = FatFile{};
  file->partition = p;
  file->size = EntrySize(&entry);
  file->startCluster = EntryFirstCluster(&entry);
  file->cluster = file->startCluster;
  file->canRead = 1;
  file->setStart = entry.setStart;
  file->shortPos = entry.shortPos;
  file->inUse = 1;
  return 0;
}

int FatSeek(FatError& error, FatFile* file, uint32_t position) {
  if (file == nullptr || !file->inUse) return Fail(error, kFatBadState);
  if (position == file->position && position <= file->size) return 0;
  return PlaceCurrentPoint(file->partition, file, position) ? 0 : Fail(error, kFatIoError);
}

int FatSetSize(FatError& error, FatFile* file, uint32_t size) {
  if (file == nullptr || !file->inUse || !file->canWrite) return Fail(error, kFatBadState);
  if (size == file->size) return 0;
  FatPartition* p = file->partition;
  const uint32_t position = file->position;
  if (size > file->size) {
    if (!PlaceCurrentPoint(p, file, size)) return Fail(error, kFatIoError);
    bool filled = FillGap(error, file);
    if (file->append) SetEndPoint(p, file, file->startCluster, file->size);
    if (!PlaceCurrentPoint(p, file, position) && filled) return Fail(error, kFatIoError);
    return filled ? 0 : -1;
  }
  if (!file->replacing) return Fail(error, kFatBadState);
  file->size = size;
  TrimChain(p, file);
  SetEndPoint(p, file, file->startCluster, size);
  if (file->startCluster == 0) file->appendSector = p->sectorsPerCluster;
  return PlaceCurrentPoint(p, file, position) ? 0 : Fail(error, kFatIoError);
}
