#include "fat/path_ops.h"

#include <cstring>

#include "fat/allocation_table.h"
#include "fat/dos_time.h"
#include "fat/entry_write.h"
#include "fat/le_bytes.h"
#include "fat/mount.h"
#include "fat/path_target.h"
#include "platform/secure_buffer.h"

namespace {

bool IsFolder(const FatDirEntry& entry) { return EntryAttributes(&entry) & kAttrFolder; }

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

// true when `folder` is `ancestor` or lies below it, found by climbing ".." entries.
bool FolderWithin(FatPartition* p, uint32_t folder, uint32_t ancestor) {
  uint32_t current = folder;
  for (uint32_t steps = 0; steps <= p->clusterCount + 1; ++steps) {
    if (current == ancestor) return true;
    if (current == 0 || current == p->rootCluster) return false;
    FatDirEntry dotdot;
    if (!FindDotDot(p, current, &dotdot)) return false;
    current = EntryFirstCluster(&dotdot);
  }
  return true;  // a loop of ".." entries: refuse rather than risk cutting a folder off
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

int Fail(FatError& error, FatError code) {
  error = code;
  return -1;
}

}  // namespace

int FatUnlink(FatError& error, const char* path) {
  FatPartition* p;
  const char* rest;
  if (!ResolvePathTarget(error, path, &p, &rest)) return -1;
  FatDirEntry entry;
  if (!LookupPath(p, &entry, rest)) return Fail(error, kFatNotFound);
  if (IsDotOrRoot(&entry)) return Fail(error, kFatBadPath);
  uint32_t first = EntryFirstCluster(&entry);
  if (IsFolder(entry)) {
    FatDirEntry inner;
    for (bool more = DirFirstEntry(p, &inner, first); more; more = DirNextEntry(p, &inner)) {
      if (!IsDotOrRoot(&inner)) return Fail(error, kFatNotEmpty);
    }
  }
  // The entry goes before its chain is freed, so that the folder sector can reach the device
  // first (see pendingRelease): an interruption leaves lost clusters, never an entry on freed
  // ones.
  bool failed = false;
  if (!RemoveEntry(p, &entry)) failed = true;
  if (first != 0 && !FatFreeChain(p, first)) failed = true;
  if (!CommitChanges(p)) failed = true;
  return failed ? Fail(error, kFatIoError) : 0;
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
  if (!LookupPath(p, &old, oldRest)) return Fail(error, kFatNotFound);
  if (IsDotOrRoot(&old)) return Fail(error, kFatBadPath);
  FatDirEntry existing;
  if (LookupPath(p, &existing, newRest)) return Fail(error, kFatExists);
  uint32_t parent;
  const char* name;
  if (!FindParentFolder(error, p, newRest, &parent, &name)) return -1;
  uint32_t first = EntryFirstCluster(&old);
  bool movesFolder = IsFolder(old) && first != 0;
  if (movesFolder && FolderWithin(p, parent == 0 ? p->rootCluster : parent, first)) {
    return Fail(error, kFatBadPath);
  }

  FatDirEntry renamed = old;
  if (!CopyName(&renamed, name) || !AddEntry(p, &renamed, parent)) {
    return Fail(error, kFatNoSpace);
  }
  bool failed = false;
  if (movesFolder) {
    FatDirEntry dotdot;
    if (FindDotDot(p, first, &dotdot)) {
      uint8_t words[32];
      std::memcpy(words, dotdot.raw, 32);
      SetFirstCluster(words, DotDotCluster(p, parent == 0 ? p->rootCluster : parent));
      failed = !CacheWrite(p->cache, words, SlotSector(p, dotdot.shortPos),
                           static_cast<uint32_t>(dotdot.shortPos.slot) * 32, 32);
    }
  }
  if (!RemoveEntry(p, &old)) failed = true;
  if (!CommitChanges(p)) failed = true;
  return failed ? Fail(error, kFatIoError) : 0;
}

int FatMkdir(FatError& error, const char* path) {
  FatPartition* p;
  const char* rest;
  if (!ResolvePathTarget(error, path, &p, &rest)) return -1;
  FatDirEntry entry;
  if (LookupPath(p, &entry, rest)) return Fail(error, kFatExists);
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
  if (!CopyName(&entry, name)) return Fail(error, kFatNoSpace);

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
  if (!AddEntry(p, &entry, parent)) {
    FatFreeChain(p, cluster);
    CommitChanges(p);
    return Fail(error, kFatNoSpace);
  }
  if (!CommitChanges(p)) return Fail(error, kFatIoError);
  return 0;
}

FatDirIterator* FatDirOpen(FatError& error, FatDirIterator* iterator, const char* path) {
  FatPartition* p;
  const char* rest;
  if (!ResolvePathTarget(error, path, &p, &rest)) return nullptr;
  FatDirEntry folder;
  if (!LookupPath(p, &folder, rest)) {
    error = kFatNotFound;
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

int FatDirNext(FatError& error, FatDirIterator* iterator, char* name) {
  if (iterator == nullptr || !iterator->inUse) return Fail(error, kFatBadState);
  if (!iterator->hasEntry) return 0;
  std::memcpy(name, iterator->entry.name, kFatNameSize);
  iterator->hasEntry = DirNextEntry(iterator->partition, &iterator->entry) ? 1 : 0;
  return 1;
}

int FatDirClose(FatError&, FatDirIterator* iterator) {
  if (iterator != nullptr) iterator->inUse = 0;
  return 0;
}
