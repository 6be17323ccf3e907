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

int Fail(FatError& error, FatError code) {
  error = code;
  return -1;
}

// The run of `file`'s map that holds file cluster `index` (which the map covers).
const ClusterRun& RunOf(const FatFile* file, uint32_t index) {
  auto after = std::upper_bound(file->runs.begin(), file->runs.end(), index,
                                [](uint32_t i, const ClusterRun& run) { return i < run.index; });
  return *(after - 1);
}

// The cluster that holds file cluster `index` (which the map covers).
uint32_t MappedCluster(const FatFile* file, uint32_t index) {
  const ClusterRun& run = RunOf(file, index);
  return run.first + (index - run.index);
}

uint32_t LastMapped(const FatFile* file) {
  const ClusterRun& last = file->runs.back();
  return last.first + last.count - 1;
}

// Adds `cluster` to the map as the file's next cluster.
void MapNext(FatFile* file, uint32_t cluster) {
  if (!file->runs.empty() && LastMapped(file) + 1 == cluster) {
    ++file->runs.back().count;
  } else {
    file->runs.push_back(ClusterRun{file->mappedClusters, cluster, 1});
  }
  ++file->mappedClusters;
}

// Keeps the first `keep` clusters of the map; the chain ends after them.
void CutMap(FatFile* file, uint32_t keep) {
  while (!file->runs.empty() && file->runs.back().index >= keep) file->runs.pop_back();
  if (!file->runs.empty()) {
    ClusterRun& last = file->runs.back();
    last.count = std::min(last.count, keep - last.index);
  }
  file->mappedClusters = std::min(file->mappedClusters, keep);
  file->mapEnded = 1;
}

// Follows the chain, one link per cluster never mapped before, until the map covers file cluster
// `index`. 0; kFatPastEnd when the chain ends (or breaks) first; kFatIoError when it would hold
// more clusters than the volume has, so it must run in a circle.
FatError MapThrough(FatPartition* p, FatFile* file, uint32_t index) {
  while (file->mappedClusters <= index) {
    if (file->mapEnded) return kFatPastEnd;
    uint32_t next = file->mappedClusters == 0 ? file->startCluster : FatGet(p, LastMapped(file));
    if (!IsDataCluster(p, next)) {
      file->mapEnded = 1;
      return kFatPastEnd;
    }
    if (file->mappedClusters >= p->clusterCount) return kFatIoError;
    MapNext(file, next);
  }
  return 0;
}

// Allocates a cluster, links it after the end of the chain (or makes it the chain's first) and
// maps it. false when the volume is full or the table write failed.
bool GrowChain(FatPartition* p, FatFile* file) {
  uint32_t added = FatLinkNext(p, file->mappedClusters == 0 ? 0 : LastMapped(file));
  if (added == 0) return false;
  if (file->mappedClusters == 0) file->startCluster = added;
  MapNext(file, added);
  return true;
}

// The device sectors that hold a file's bytes from `offset` on.
struct Span {
  uint32_t sector;  // the sector of byte `offset`
  uint32_t count;   // sectors from there on that follow contiguously on the device (at least 1)
};

// The one walk of reads and writes: where the bytes from `offset` on lie, at most `limit` sectors
// of them (limit >= 1). The map is followed ahead, and with `grow` the chain extended past its end
// (a cluster at a time, only as far as the `limit` sectors reach), while the clusters stay
// contiguous. 0; kFatIoError when the chain ends (without `grow`), breaks or loops before
// `offset`; kFatNoSpace when a cluster for `offset` could not be allocated.
FatError SpanAt(FatPartition* p, FatFile* file, uint64_t offset, uint32_t limit, bool grow,
                Span* span) {
  const uint32_t spc = p->sectorsPerCluster;
  const uint32_t index = static_cast<uint32_t>(offset / p->bytesPerCluster);
  const uint32_t inCluster = static_cast<uint32_t>(offset % p->bytesPerCluster) / kSectorSize;
  FatError mapped = MapThrough(p, file, index);
  if (mapped == kFatPastEnd && grow && index == file->mappedClusters) {
    if (!GrowChain(p, file)) return kFatNoSpace;
  } else if (mapped != 0) {
    return kFatIoError;
  }
  const uint32_t cluster = MappedCluster(file, index);
  const ClusterRun* run = &RunOf(file, index);
  // Clusters from `cluster` to the end of its run, extended while the chain stays contiguous.
  uint64_t sectors = uint64_t{run->index + run->count - index} * spc - inCluster;
  while (sectors < limit && run == &file->runs.back()) {
    const uint32_t before = file->mappedClusters;
    if (!file->mapEnded) {
      FatError ahead = MapThrough(p, file, before);
      if (ahead == kFatPastEnd) continue;  // the chain ends here: grow it, if allowed
      if (ahead != 0) break;
    } else if (!grow || !GrowChain(p, file)) {
      break;
    }
    run = &RunOf(file, index);  // the map may have moved
    if (run->index + run->count == before) break;  // the new cluster starts a run of its own
    sectors += spc;
  }
  span->sector = ClusterFirstSector(p, cluster) + inCluster;
  span->count = static_cast<uint32_t>(std::min<uint64_t>(sectors, limit));
  return 0;
}

// Sectors that bytes [offset, offset + length) touch.
uint32_t SectorsTouched(uint64_t offset, uint32_t length) {
  return static_cast<uint32_t>((offset % kSectorSize + length + kSectorSize - 1) / kSectorSize);
}

// true when one of the mapped clusters is mapped twice: the chain comes round again.
bool MapRepeats(const FatFile* file) {
  std::vector<ClusterRun> runs = file->runs;
  std::sort(runs.begin(), runs.end(),
            [](const ClusterRun& a, const ClusterRun& b) { return a.first < b.first; });
  for (size_t i = 1; i < runs.size(); ++i) {
    if (uint64_t{runs[i - 1].first} + runs[i - 1].count > runs[i].first) return true;
  }
  return false;
}

// Frees clusters past the ones the size needs; a file of size 0 keeps none.
void TrimChain(FatPartition* p, FatFile* file) {
  if (!IsDataCluster(p, file->startCluster)) return;
  if (file->size == 0) {
    FatFreeChain(p, file->startCluster);
    file->startCluster = 0;
    CutMap(file, 0);
    return;
  }
  uint32_t keep =
      static_cast<uint32_t>((uint64_t{file->size} + p->bytesPerCluster - 1) / p->bytesPerCluster);
  if (MapThrough(p, file, keep - 1) != 0) return;
  uint32_t c = MappedCluster(file, keep - 1);
  uint32_t extra = FatGet(p, c);
  if (IsDataCluster(p, extra)) {
    FatSet(p, c, EndOfChain);
    FatFreeChain(p, extra);
  }
  CutMap(file, keep);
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
  // No cluster yet: the first write allocates the chain's first cluster, and an empty file never
  // takes one.
  opened.replacing = 1;
  opened.partition = p;
  opened.canRead = canRead;
  opened.canWrite = 1;
  opened.append = (flags & OpenAppend) ? 1 : 0;
  opened.inUse = 1;
  *file = opened;
  return 0;
}

// Frees the chain a replacing handle wrote and commits. false when the commit failed.
bool DropNewChain(FatPartition* p, FatFile* file) {
  if (IsDataCluster(p, file->startCluster)) FatFreeChain(p, file->startCluster);
  file->startCluster = 0;
  CutMap(file, 0);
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
    if (MapThrough(p, file, needed - 1) == kFatIoError || MapRepeats(file)) {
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
  uint32_t done = 0;
  while (remaining > 0) {
    const uint32_t offset = file->position + done;
    const uint32_t byte = offset % kSectorSize;
    Span span;
    if (SpanAt(p, file, offset, SectorsTouched(offset, remaining), false, &span) != 0) {
      error = kFatIoError;
      break;
    }
    if (byte != 0 || remaining < kSectorSize) {
      uint32_t n = std::min(kSectorSize - byte, remaining);
      if (!CacheRead(p->cache, buffer + done, span.sector, byte, n)) {
        error = kFatIoError;
        break;
      }
      done += n;
      remaining -= n;
      continue;
    }
    // Whole sectors: one transfer across every cluster that follows contiguously.
    uint32_t run = std::min(span.count, remaining / kSectorSize);
    if (!CachePrepareDirectRead(p->cache, span.sector, run) ||
        ReadSectors(p->device, span.sector, run, buffer + done) != 0) {
      error = kFatIoError;
      break;
    }
    done += run * kSectorSize;
    remaining -= run * kSectorSize;
  }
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
  uint32_t remaining = length;
  uint32_t done = 0;
  FatError stop = 0;
  while (remaining > 0) {
    const uint32_t offset = start + done;
    const uint32_t byte = offset % kSectorSize;
    Span span;
    // Clusters are allocated only for sectors this write fills, while they come contiguously.
    if (FatError failed = SpanAt(p, file, offset, SectorsTouched(offset, remaining), true, &span)) {
      stop = failed;
      break;
    }
    if (byte != 0 || remaining < kSectorSize) {
      uint32_t n = std::min(kSectorSize - byte, remaining);
      bool last = n == remaining;
      bool ok;
      if (extends && last && byte == 0) {
        ok = CacheEraseWrite(p->cache, buffer + done, span.sector, 0, n);
      } else {
        ok = CacheWrite(p->cache, buffer + done, span.sector, byte, n);
        if (ok && extends && last && byte + n < kSectorSize) {
          // Bytes past the new end of the file are not file data: keep them zero.
          static constexpr uint8_t kZeros[kSectorSize] = {};
          ok = CacheWrite(p->cache, kZeros, span.sector, byte + n, kSectorSize - byte - n);
        }
      }
      if (!ok) {
        stop = kFatIoError;
        break;
      }
      done += n;
      remaining -= n;
      continue;
    }
    // Whole sectors: one transfer across every cluster that follows contiguously.
    uint32_t run = std::min(span.count, remaining / kSectorSize);
    CachePrepareDirectWrite(p->cache, span.sector, run);
    if (WriteSectors(p->device, span.sector, run, buffer + done) != 0) {
      stop = kFatIoError;
      break;
    }
    done += run * kSectorSize;
    remaining -= run * kSectorSize;
  }
  if (stop != 0) {
    error = stop;
  } else if (limited) {
    error = kFatTooLarge;
  }
  if (file->append) {
    file->size += done;
  } else {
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
  file->canRead = 1;
  file->setStart = entry.setStart;
  file->shortPos = entry.shortPos;
  file->inUse = 1;
  return 0;
}

int FatSeek(FatError& error, FatFile* file, uint32_t position) {
  if (file == nullptr || !file->inUse) return Fail(error, kFatBadState);
  if (position == file->position && position <= file->size) return 0;
  // The chain must hold the bytes up to the new position (or the end of the file).
  const uint32_t reach = std::min(position, file->size);
  FatPartition* p = file->partition;
  if (reach != 0 && MapThrough(p, file, (reach - 1) / p->bytesPerCluster) != 0)
    return Fail(error, kFatIoError);
  file->position = position;
  return 0;
}

int FatSetSize(FatError& error, FatFile* file, uint32_t size) {
  if (file == nullptr || !file->inUse || !file->canWrite) return Fail(error, kFatBadState);
  if (size == file->size) return 0;
  FatPartition* p = file->partition;
  const uint32_t position = file->position;
  if (size > file->size) {
    file->position = size;
    bool filled = FillGap(error, file);
    file->position = position;
    return filled ? 0 : -1;
  }
  if (!file->replacing) return Fail(error, kFatBadState);
  file->size = size;
  TrimChain(p, file);
  return 0;
}
