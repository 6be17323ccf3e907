#include "fat/path_ops.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "fat/allocation_table.h"
#include "fat/dos_time.h"
#include "fat/entry_order.h"
#include "fat/entry_write.h"
#include "fat/le_bytes.h"
#include "fat/mount.h"
#include "fat/path_target.h"
#include "platform/secure_buffer.h"

namespace {


void SetFirstCluster(uint8_t* raw, uint32_t cluster) {
  Store16(raw + kEntryClusterHigh, static_cast<uint16_t>(cluster >> 16));
  Store16(raw + kEntryClusterLow, static_cast<uint16_t>(cluster));
}

bool IsDotDot(const FatDirEntry& entry) { return entry.raw[0] == '.' && entry.raw[1] == '.'; }

// The ".." entry of a folder. false when the folder has none.
bool FindDotDot(FatPartition* p, uint32_t folder, FatDirEntry* dotdot) {
  for (bool more = DirFirstEntry(p, dotdot, folder); more; more = DirNextEntry(p, dotdot)) {
    if (IsDotDot(*dotdot)) return true;
  }
  return false;
}

// 1 when `folder` is `ancestor` or lies below it, found by climbing ".." entries; 0 when it is
// not; -1 when a folder on the way could not be read.
int FolderWithin(FatPartition* p, uint32_t folder, uint32_t ancestor) {
  uint32_t current = folder;
  for (uint32_t steps = 0; steps <= p->clusterCount + 1; ++steps) {
    if (current == ancestor) return 1;
    if (current == 0 || current == p->rootCluster) return 0;
    FatDirEntry dotdot;
    if (!FindDotDot(p, current, &dotdot)) return dotdot.readFailed ? -1 : 0;
    current = EntryFirstCluster(&dotdot);
  }
  return 1;  // a loop of ".." entries: refuse rather than risk cutting a folder off
}

bool CopyName(FatDirEntry* entry, const char* name) {
  size_t length = std::strlen(name);
  if (length >= kFatNameSize) return false;
  std::memset(entry->name, 0, sizeof entry->name);
  std::memcpy(entry->name, name, length);
  return true;
}

// Writes the first cluster of a new folder straight to the device: "." naming `cluster`, ".."
// naming `parent` (0 for the root), every other byte zero. false when the write failed.
bool WriteFirstFolderCluster(FatPartition* p, uint32_t cluster, uint32_t parent) {
  SecureBuffer bytes(p->bytesPerCluster);
  uint8_t* dot = bytes.data();
  std::memset(dot, ' ', 11);
  dot[0] = '.';
  dot[kEntryAttributes] = kAttrFolder;
  SetFirstCluster(dot, cluster);
  uint8_t* dotdot = dot + 32;
  std::memset(dotdot, ' ', 11);
  dotdot[0] = dotdot[1] = '.';
  dotdot[kEntryAttributes] = kAttrFolder;
  SetFirstCluster(dotdot, DotDotCluster(p, parent));
  uint32_t first = ClusterFirstSector(p, cluster);
  CachePrepareDirectWrite(p->cache, first, p->sectorsPerCluster);
  return WriteSectors(p->device, first, p->sectorsPerCluster, bytes.data()) == 1;
}

// true when another entry of `folder` (0 = root), the folder that holds `entry`, owns one of the
// clusters of the chain from `first`: two entries on one chain, as a damaged volume or an
// interrupted move can leave. Freeing the chain would hand the other entry's clusters out again.
// The chain's clusters are marked, then every sibling's chain is walked against the marks.
bool ChainSharedInFolder(FatPartition* p, const FatDirEntry& entry, uint32_t first,
                         uint32_t folder) {
  std::vector<uint32_t> mine;
  for (uint32_t c = first; IsDataCluster(p, c) && mine.size() <= p->clusterCount;
       c = FatGet(p, c)) {
    mine.push_back(c);
  }
  std::sort(mine.begin(), mine.end());
  auto marked = [&](uint32_t c) { return std::binary_search(mine.begin(), mine.end(), c); };
  FatDirEntry sibling;
  for (bool more = DirFirstEntry(p, &sibling, folder); more; more = DirNextEntry(p, &sibling)) {
    if (IsDotOrRoot(&sibling)) continue;
    const DirPos& a = sibling.shortPos;
    const DirPos& b = entry.shortPos;
    if (a.cluster == b.cluster && a.sector == b.sector && a.slot == b.slot) continue;
    uint32_t c = EntryFirstCluster(&sibling);
    for (uint32_t steps = 0; IsDataCluster(p, c) && steps <= p->clusterCount; ++steps) {
      if (marked(c)) return true;
      c = FatGet(p, c);
    }
  }
  // An entry in a part of the folder that could not be read may share the chain.
  return sibling.readFailed;
}

int Fail(FatError& error, FatError code) {
  error = code;
  return -1;
}

// The error for a lookup that found nothing: the name is missing, or a folder was unreadable.
FatError NotFoundError(const FatDirEntry& entry) {
  return entry.readFailed ? kFatIoError : kFatNotFound;
}

// The entry `path` names, not the root or a dot entry, with its partition and the path's rest
// within it. false with kFatNotFound, kFatIoError or kFatBadPath in `error`.
bool ResolveEntry(FatError& error, const char* path, FatPartition** p, const char** rest,
                  FatDirEntry* entry) {
  if (!ResolvePathTarget(error, path, p, rest)) return false;
  if (!LookupPath(*p, entry, *rest)) {
    error = NotFoundError(*entry);
    return false;
  }
  if (IsDotOrRoot(entry)) {
    error = kFatBadPath;
    return false;
  }
  return true;
}

}  // namespace

int FatUnlink(FatError& error, const char* path) {
  FatPartition* p;
  const char* rest;
  FatDirEntry entry;
  if (!ResolveEntry(error, path, &p, &rest, &entry)) return -1;
  uint32_t first = EntryFirstCluster(&entry);
  if (IsFolder(entry)) {
    FatDirEntry inner;
    bool more = DirFirstEntry(p, &inner, first);
    for (; more; more = DirNextEntry(p, &inner)) {
      if (!IsDotOrRoot(&inner)) return Fail(error, kFatNotEmpty);
    }
    // A folder that cannot be read to its end is not known to be empty.
    if (inner.readFailed) return Fail(error, kFatIoError);
  }
  uint32_t parent;
  const char* name;
  if (!FindParentFolder(error, p, rest, &parent, &name)) return -1;
  if (first != 0 && ChainSharedInFolder(p, entry, first, parent)) return Fail(error, kFatIoError);
  // The entry goes before its chain is freed, so that the folder sector can reach the device
  // first (see pendingRelease): an interruption leaves lost clusters, never an entry on freed
  // ones. A chain is freed only once the entry's removal is committed.
  if (!RemoveEntryInOrder(p, &entry) || !FlushChanges(p)) return Fail(error, kFatIoError);
  bool failed = first != 0 && !FatFreeChain(p, first);
  if (!CommitChanges(p)) failed = true;
  return failed ? Fail(error, kFatIoError) : 0;
}

bool FatChainShared(const char* path) {
  FatError error = 0;
  FatPartition* p;
  const char* rest;
  FatDirEntry entry;
  uint32_t parent;
  const char* name;
  if (!ResolvePathTarget(error, path, &p, &rest) || !LookupPath(p, &entry, rest) ||
      IsDotOrRoot(&entry) || !FindParentFolder(error, p, rest, &parent, &name)) {
    return false;
  }
  return ChainSharedInFolder(p, entry, EntryFirstCluster(&entry), parent);
}

int FatRename(FatError& error, const char* oldPath, const char* newPath) {
  FatPartition* p = ResolvePartition(oldPath);
  if (p == nullptr) return Fail(error, kFatNoPartition);
  if (ResolvePartition(newPath) != p) return Fail(error, kFatCrossPartition);
  FatPartition* target;
  const char* oldRest;
  const char* newRest;
  if (!ResolvePathTarget(error, oldPath, &p, &oldRest) ||
      !ResolvePathTarget(error, newPath, &target, &newRest)) {
    return -1;
  }

  FatDirEntry old;
  if (!LookupPath(p, &old, oldRest)) return Fail(error, NotFoundError(old));
  if (IsDotOrRoot(&old)) return Fail(error, kFatBadPath);
  FatDirEntry existing;
  if (LookupPath(p, &existing, newRest)) return Fail(error, kFatExists);
  if (existing.readFailed) return Fail(error, kFatIoError);
  uint32_t parent;
  const char* name;
  if (!FindParentFolder(error, p, newRest, &parent, &name)) return -1;
  uint32_t first = EntryFirstCluster(&old);
  bool movesFolder = IsFolder(old) && first != 0;
  FatDirEntry dotdot;
  bool hasDotDot = false;
  if (movesFolder) {
    int within = FolderWithin(p, parent == 0 ? p->rootCluster : parent, first);
    if (within != 0) return Fail(error, within < 0 ? kFatIoError : kFatBadPath);
    hasDotDot = FindDotDot(p, first, &dotdot);
    if (!hasDotDot && dotdot.readFailed) return Fail(error, kFatIoError);
  }

  // Order of the writes: a moved folder's ".." first names the new parent; then the new entry
  // set goes in (its short entry last); then the old set goes, its short entry first. A kill
  // before the new short entry is written leaves the entry under its old name (a moved folder
  // with ".." already naming its new parent), one after the old short entry is marked deleted
  // leaves it under the new name, and only one on the write of the old short entry itself leaves
  // it under both.
  FatDirEntry renamed = old;
  if (!CopyName(&renamed, name)) return Fail(error, kFatBadName);
  if (FatError refused = NewNameError(renamed.name)) return Fail(error, refused);
  uint8_t dotdotBefore[32];
  bool fixDotDot = movesFolder && hasDotDot;
  auto writeDotDot = [&](const uint8_t* raw) {
    return CacheWrite(p->cache, raw, SlotSector(p, dotdot.shortPos),
                      static_cast<uint32_t>(dotdot.shortPos.slot) * 32, 32);
  };
  if (fixDotDot) {
    std::memcpy(dotdotBefore, dotdot.raw, 32);
    uint8_t words[32];
    std::memcpy(words, dotdot.raw, 32);
    SetFirstCluster(words, DotDotCluster(p, parent == 0 ? p->rootCluster : parent));
    if (!writeDotDot(words) || !FlushChanges(p)) {
      if (writeDotDot(dotdotBefore)) CommitChanges(p);
      return Fail(error, kFatIoError);
    }
  }
  FatError added = AddEntryInOrder(p, &renamed, parent);
  if (added != 0) {
    // Unknown how much of a new set reached the device after a failed write-back: it goes again,
    // so that the old name is the only one, with its ".." as it was.
    if (added == kFatIoError) RemoveEntry(p, &renamed);
    if (fixDotDot) writeDotDot(dotdotBefore);
    CommitChanges(p);
    return Fail(error, added);
  }
  if (!RemoveEntryInOrder(p, &old) || !CommitChanges(p)) return Fail(error, kFatIoError);
  return 0;
}

int FatMkdir(FatError& error, const char* path) {
  FatPartition* p;
  const char* rest;
  if (!ResolvePathTarget(error, path, &p, &rest)) return -1;
  FatDirEntry entry;
  if (LookupPath(p, &entry, rest)) return Fail(error, kFatExists);
  if (entry.readFailed) return Fail(error, kFatIoError);
  uint32_t parent;
  const char* name;
  if (!FindParentFolder(error, p, rest, &parent, &name)) return -1;
  if (parent == 0) parent = p->rootCluster;

  std::memset(&entry, 0, sizeof entry);
  entry.raw[kEntryAttributes] = kAttrFolder;
  uint16_t time = DosTimeNow();
  uint16_t date = DosDateNow();
  Store16(entry.raw + kEntryCreateTime, time);
  Store16(entry.raw + kEntryWriteTime, time);
  Store16(entry.raw + kEntryCreateDate, date);
  Store16(entry.raw + kEntryAccessDate, date);
  Store16(entry.raw + kEntryWriteDate, date);
  if (!CopyName(&entry, name)) return Fail(error, kFatBadName);
  if (FatError refused = NewNameError(entry.name)) return Fail(error, refused);

  // The new cluster, "." and ".." included, reaches the device before the parent holds an
  // entry for it: a failure on the way leaves at worst an unreferenced cluster, never a folder
  // without its dot entries.
  uint32_t cluster = FatLinkNext(p, 0);
  if (cluster == 0) return Fail(error, kFatNoSpace);
  SetFirstCluster(entry.raw, cluster);
  if (!WriteFirstFolderCluster(p, cluster, parent)) {
    FatFreeChain(p, cluster);
    CommitChanges(p);
    return Fail(error, kFatIoError);
  }
  FatError added = AddEntryInOrder(p, &entry, parent);
  // A refusal before the set was placed (name, room, a folder that could not be read) leaves
  // nothing that names the cluster; after a failed write-back the set may be on the device.
  if (added != 0 && (added == kFatNoSpace || entry.shortPos.slot < 0)) {
    FatFreeChain(p, cluster);
    CommitChanges(p);
  }
  if (added != 0) return Fail(error, added);
  return CommitChanges(p) ? 0 : Fail(error, kFatIoError);
}

FatDirIterator* FatDirOpen(FatError& error, FatDirIterator* iterator, const char* path) {
  FatPartition* p;
  const char* rest;
  if (!ResolvePathTarget(error, path, &p, &rest)) return nullptr;
  FatDirEntry folder;
  if (!LookupPath(p, &folder, rest)) {
    error = NotFoundError(folder);
    return nullptr;
  }
  if (!IsFolder(folder)) {
    error = kFatNotFolder;
    return nullptr;
  }
  iterator->partition = p;
  iterator->dirCluster = EntryFirstCluster(&folder);
  iterator->hasEntry = DirFirstEntry(p, &iterator->entry, iterator->dirCluster) ? 1 : 0;
  iterator->inUse = 1;
  return iterator;
}

int FatSetWriteTime(FatError& error, const char* path, uint16_t time, uint16_t date) {
  FatPartition* p;
  const char* rest;
  FatDirEntry entry;
  if (!ResolveEntry(error, path, &p, &rest, &entry)) return -1;
  Store16(entry.raw + kEntryWriteTime, time);
  Store16(entry.raw + kEntryWriteDate, date);
  uint32_t sector = SlotSector(p, entry.shortPos);
  uint32_t offset = static_cast<uint32_t>(entry.shortPos.slot) * 32;
  if (!CacheWrite(p->cache, entry.raw + kEntryWriteTime, sector, offset + kEntryWriteTime, 4) ||
      !CommitChanges(p))
    return Fail(error, kFatIoError);
  return 0;
}

int FatDirNext(FatError& error, FatDirIterator* iterator, char* name) {
  if (iterator == nullptr || !iterator->inUse) return Fail(error, kFatBadState);
  if (!iterator->hasEntry) {
    // The walk stopped at a sector it could not read: the listing is incomplete, not done.
    return iterator->entry.readFailed ? Fail(error, kFatIoError) : 0;
  }
  std::memcpy(name, iterator->entry.name, kFatNameSize);
  iterator->hasEntry = DirNextEntry(iterator->partition, &iterator->entry) ? 1 : 0;
  return 1;
}

int FatDirClose(FatError&, FatDirIterator* iterator) {
  if (iterator != nullptr) iterator->inUse = 0;
  return 0;
}
