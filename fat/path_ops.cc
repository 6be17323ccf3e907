// SPDX-License-Identifier: GPL-3.0-or-later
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
  return WriteSectors(p->device, first, p->sectorsPerCluster, bytes.data()) == 0;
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

// true when the folder starting at `first` holds nothing but its dot entries; false with
// kFatNotEmpty or, when it cannot be read to its end, kFatIoError.
bool FolderEmpty(FatError& error, FatPartition* p, uint32_t first) {
  FatDirEntry inner;
  for (bool more = DirFirstEntry(p, &inner, first); more; more = DirNextEntry(p, &inner)) {
    if (!IsDotOrRoot(&inner)) {
      error = kFatNotEmpty;
      return false;
    }
  }
  if (inner.readFailed) error = kFatIoError;
  return !inner.readFailed;
}

// The error for a lookup that found nothing: the name is missing, or a folder was unreadable.
FatError NotFoundError(const FatDirEntry& entry) {
  return entry.readFailed ? kFatIoError : kFatNotFound;
}

// The entry `path` names, not the root or a dot entry, with its partition and the path's rest
// within it. false with kFatNotFound, kFatIoError or kFatBadPath in `error`.
bool ResolveEntry(FatError& error, const char* path, FatPartition** p, const char** rest,
                  FatDirEntry* entry) {
  if (!ResolvePathTarget(error, *p, path, rest)) return false;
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

int FatUnlink(FatError& error, FatPartition* partition, const char* path) {
  FatPartition* p = partition;
  const char* rest;
  FatDirEntry entry;
  if (!ResolveEntry(error, path, &p, &rest, &entry)) return -1;
  uint32_t first = EntryFirstCluster(&entry);
  // A folder that cannot be read to its end is not known to be empty.
  if (IsFolder(entry) && !FolderEmpty(error, p, first)) return -1;
  uint32_t parent;
  const char* name;
  if (!FindParentFolder(error, p, rest, &parent, &name)) return -1;
  if (first != 0 && ChainSharedInFolder(p, entry, first, parent)) return Fail(error, kFatIoError);
  // The source of a rename that failed part way in this session (the repair of the next open
  // would have removed or cleared it) may share its chain with the target in another folder:
  // only its name goes, the chain stays with the target.
  const bool keepChain = entry.raw[kEntryCaseFlags] & kCaseRenameSource;
  // The entry goes before its chain is freed, so that the folder sector can reach the device
  // first (see pendingRelease): an interruption leaves lost clusters, never an entry on freed
  // ones. A chain is freed only once the entry's removal is committed.
  if (!RemoveEntryInOrder(p, &entry) || !FlushChanges(p)) return Fail(error, kFatIoError);
  bool failed = first != 0 && !keepChain && !FatFreeChain(p, first);
  if (!CommitChanges(p)) failed = true;
  return failed ? Fail(error, kFatIoError) : 0;
}

bool FatChainShared(FatPartition* partition, const char* path) {
  FatError error = 0;
  FatPartition* p = partition;
  const char* rest;
  FatDirEntry entry;
  uint32_t parent;
  const char* name;
  if (!ResolvePathTarget(error, p, path, &rest) || !LookupPath(p, &entry, rest) ||
      IsDotOrRoot(&entry) || !FindParentFolder(error, p, rest, &parent, &name)) {
    return false;
  }
  return ChainSharedInFolder(p, entry, EntryFirstCluster(&entry), parent);
}

namespace {

bool SamePos(const DirPos& a, const DirPos& b) {
  return a.cluster == b.cluster && a.sector == b.sector && a.slot == b.slot;
}

bool WriteShortEntry(FatPartition* p, const DirPos& pos, const uint8_t* raw) {
  return CacheWrite(p->cache, raw, SlotSector(p, pos), static_cast<uint32_t>(pos.slot) * 32, 32);
}

// Sets or clears the rename-source mark of the short entry at `pos` (in the cache).
bool WriteRenameMark(FatPartition* p, const FatDirEntry& entry, bool marked) {
  uint8_t flags = entry.raw[kEntryCaseFlags] & static_cast<uint8_t>(~kCaseRenameSource);
  if (marked) flags |= kCaseRenameSource;
  return CacheWrite(p->cache, &flags, SlotSector(p, entry.shortPos),
                    static_cast<uint32_t>(entry.shortPos.slot) * 32 + kEntryCaseFlags, 1);
}

// An entry that a rename replaces keeps its name (bytes 0..10, which its long-name slots are tied
// to, and its case flags) and takes everything else from the source: attributes, times, first
// cluster and size.
void TakeOverEntry(const FatDirEntry& source, FatDirEntry* target) {
  uint8_t raw[32];
  std::memcpy(raw, source.raw, 32);
  std::memcpy(raw, target->raw, 11);
  raw[kEntryCaseFlags] = target->raw[kEntryCaseFlags] & static_cast<uint8_t>(~kCaseRenameSource);
  std::memcpy(target->raw, raw, 32);
}

// What the new path of a rename names: nothing, the source itself (under another letter case),
// or another entry.
enum class TargetState { kAbsent, kSelf, kOther };

// Order of the writes. A moved folder's ".." first names the new parent. Then the source's short
// entry is marked as the source of a rename and that reaches the device on its own: from the
// next write on, two entries may name the source's chain, and the mark tells the repair at the
// next open for changes (fat/chain_repair.h) which one to drop. Then the target takes the chain:
// a new entry set (its short entry last), or, when an entry is replaced, that entry's short
// entry in place, one sector write that switches the name from its old contents to the new.
// Then the source's set goes, its short entry first, and last a replaced entry's old chain is
// freed. A kill before the target's write leaves the source as it was (marked, which nothing
// else reads), one after it at worst both names on the chain until the repair, and one after the
// source's removal at worst the old chain's clusters lost. When the target's short entry and the
// source's share a sector, the switch and the source's removal are that one write.
int FatRenameEntry(FatError& error, FatPartition* p, const char* oldPath, const char* newPath,
                   bool replace) {
  const char* oldRest;
  const char* newRest;
  if (!ResolvePathTarget(error, p, oldPath, &oldRest) ||
      !ResolvePathTarget(error, p, newPath, &newRest)) {
    return -1;
  }

  FatDirEntry old;
  if (!LookupPath(p, &old, oldRest)) return Fail(error, NotFoundError(old));
  if (IsDotOrRoot(&old)) return Fail(error, kFatBadPath);
  uint32_t parent;
  const char* name;
  if (!FindParentFolder(error, p, newRest, &parent, &name)) return -1;
  FatDirEntry existing;
  TargetState state = TargetState::kAbsent;
  if (LookupPath(p, &existing, newRest)) {
    if (IsDotOrRoot(&existing)) return Fail(error, kFatBadPath);
    state = SamePos(existing.shortPos, old.shortPos) ? TargetState::kSelf : TargetState::kOther;
  } else if (existing.readFailed) {
    return Fail(error, kFatIoError);
  }
  // The same entry under its own name: nothing to do. Under another spelling of it (a change of
  // letter case only) its set takes the new name in place, one sector write, where it can;
  // otherwise it is replaced by a new set as in a move.
  if (state == TargetState::kSelf) {
    if (std::strcmp(existing.name, name) == 0) return 0;
    if (RenameSetInPlace(p, &old, name)) return CommitChanges(p) ? 0 : Fail(error, kFatIoError);
  }
  uint32_t first = EntryFirstCluster(&old);
  uint32_t replacedFirst = 0;
  if (state == TargetState::kOther) {
    if (!replace) return Fail(error, kFatExists);
    if (IsFolder(old) != IsFolder(existing))
      return Fail(error, IsFolder(old) ? kFatNotFolder : kFatIsFolder);
    replacedFirst = EntryFirstCluster(&existing);
    if (IsFolder(existing) && !FolderEmpty(error, p, replacedFirst)) return -1;
    if (replacedFirst == first && first != 0) return Fail(error, kFatIoError);
    // Freeing the replaced chain must not take clusters from a third entry.
    if (replacedFirst != 0 && ChainSharedInFolder(p, existing, replacedFirst, parent))
      return Fail(error, kFatIoError);
  }
  bool movesFolder = IsFolder(old) && first != 0;
  FatDirEntry dotdot;
  bool hasDotDot = false;
  if (movesFolder) {
    int within = FolderWithin(p, parent == 0 ? p->rootCluster : parent, first);
    if (within != 0) return Fail(error, within < 0 ? kFatIoError : kFatBadPath);
    hasDotDot = FindDotDot(p, first, &dotdot);
    if (!hasDotDot && dotdot.readFailed) return Fail(error, kFatIoError);
  }
  FatDirEntry renamed = old;
  renamed.raw[kEntryCaseFlags] &= static_cast<uint8_t>(~kCaseRenameSource);
  if (state != TargetState::kOther) {
    if (!CopyName(&renamed, name)) return Fail(error, kFatBadName);
    if (FatError refused = NewNameError(renamed.name)) return Fail(error, refused);
  }

  uint8_t dotdotBefore[32];
  const uint32_t newDotDot = DotDotCluster(p, parent == 0 ? p->rootCluster : parent);
  bool fixDotDot = movesFolder && hasDotDot && EntryFirstCluster(&dotdot) != newDotDot;
  auto writeDotDot = [&](const uint8_t* raw) { return WriteShortEntry(p, dotdot.shortPos, raw); };
  // Puts back what the steps so far changed: the mark and a moved folder's "..".
  auto undo = [&](FatError code) {
    WriteRenameMark(p, old, false);
    if (fixDotDot) writeDotDot(dotdotBefore);
    CommitChanges(p);
    return Fail(error, code);
  };
  if (fixDotDot) {
    std::memcpy(dotdotBefore, dotdot.raw, 32);
    uint8_t words[32];
    std::memcpy(words, dotdot.raw, 32);
    SetFirstCluster(words, newDotDot);
    if (!writeDotDot(words) || !FlushChanges(p)) return undo(kFatIoError);
  }
  const bool oneSector = state == TargetState::kOther &&
                         SlotSector(p, existing.shortPos) == SlotSector(p, old.shortPos);
  if (!oneSector && (!WriteRenameMark(p, old, true) || !FlushChanges(p))) return undo(kFatIoError);

  if (state == TargetState::kOther) {
    TakeOverEntry(old, &existing);
    static constexpr uint8_t kDeleted = 0xE5;
    if (!WriteShortEntry(p, existing.shortPos, existing.raw) ||
        (oneSector && !CacheWrite(p->cache, &kDeleted, SlotSector(p, old.shortPos),
                                  static_cast<uint32_t>(old.shortPos.slot) * 32, 1)) ||
        !FlushChanges(p)) {
      // Unknown whether the switch reached the device: both names may stand on the chain, the
      // source marked, which the next open for changes mends.
      CommitChanges(p);
      return Fail(error, kFatIoError);
    }
  } else {
    FatError added =
        AddEntryInOrder(p, &renamed, parent, state == TargetState::kSelf ? &old : nullptr);
    if (added != 0) {
      // Unknown how much of a new set reached the device after a failed write-back: it goes
      // again, so that the old name is the only one, with its ".." as it was.
      if (added == kFatIoError) RemoveEntry(p, &renamed);
      return undo(added);
    }
  }
  if (!RemoveEntryInOrder(p, &old) || !FlushChanges(p)) {
    CommitChanges(p);
    return Fail(error, kFatIoError);
  }
  bool failed = replacedFirst != 0 && !FatFreeChain(p, replacedFirst);
  if (!CommitChanges(p)) failed = true;
  return failed ? Fail(error, kFatIoError) : 0;
}

}  // namespace

int FatRename(FatError& error, FatPartition* partition, const char* oldPath, const char* newPath) {
  return FatRenameEntry(error, partition, oldPath, newPath, false);
}

int FatRenameReplacing(FatError& error, FatPartition* partition, const char* oldPath,
                       const char* newPath) {
  return FatRenameEntry(error, partition, oldPath, newPath, true);
}

int FatMkdir(FatError& error, FatPartition* partition, const char* path) {
  FatPartition* p = partition;
  const char* rest;
  if (!ResolvePathTarget(error, p, path, &rest)) return -1;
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

FatDirIterator* FatDirOpen(FatError& error, FatDirIterator* iterator, FatPartition* partition,
                           const char* path) {
  FatPartition* p = partition;
  const char* rest;
  if (!ResolvePathTarget(error, p, path, &rest)) return nullptr;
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

int FatSetWriteTime(FatError& error, FatPartition* partition, const char* path, uint16_t time,
                    uint16_t date) {
  FatPartition* p = partition;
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
