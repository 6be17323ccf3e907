// SPDX-License-Identifier: GPL-3.0-or-later
#include "fs/fat_file_system.h"

#include <errno.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>

#include "fat/allocation_table.h"
#include "fat/boot_sector.h"
#include "fat/chain_repair.h"
#include "fat/check.h"
#include "fat/dir_entry.h"
#include "fat/dos_time.h"
#include "fat/fat_error.h"
#include "fat/file_handle.h"
#include "fat/folder_room.h"
#include "fat/le_bytes.h"
#include "fat/mount.h"
#include "fat/path_ops.h"
#include "fat/protected_clusters.h"
#include "platform/secure_buffer.h"
#include "volume/sector_device.h"

namespace {

// Node identities: a folder is its first cluster with the top bit set (the fixed FAT12/16 root
// area: cluster 0); a file is the place of its short entry.
constexpr uint64_t kFolderBit = uint64_t{1} << 63;

// Cluster 5 becomes 0x8000000000000005. The top bit is what ListNode and OpenNode test to tell
// folders from files.
NodeId FolderNode(uint32_t cluster) { return NodeId{kFolderBit | cluster}; }

// Packs the cluster into the upper 32 bits, the sector into the next 28 and the slot into the
// lowest 4: cluster 5, sector 3, slot 2 give 0x500000032. Four bits suffice because a 512-byte
// sector holds 16 entries of 32 bytes. The identity is a place, so it changes when the entry
// moves.
NodeId FileNode(const DirPos& pos) {
  return NodeId{uint64_t{pos.cluster} << 32 | uint64_t{pos.sector} << 4 |
                static_cast<uint32_t>(pos.slot)};
}

// Exact inverse of FileNode; the shifts and masks of the two must change together.
DirPos PosOfFileNode(NodeId node) {
  return DirPos{static_cast<uint32_t>(node.value >> 32),
                static_cast<uint32_t>((node.value >> 4) & 0x0FFFFFFF),
                static_cast<int32_t>(node.value & 0xF)};
}

// Codes without a case of their own end as EIO, kFatBadFlags among them. Zero stays zero, so
// callers that fail without an engine code must put in kFatIoError first.
int ErrnoOf(FatError error) {
  switch (error) {
    case 0: return 0;
    case kFatNotEmpty: return ENOTEMPTY;
    case kFatNotFound: return ENOENT;
    case kFatExists: return EEXIST;
    case kFatNotFolder: return ENOTDIR;
    case kFatIsFolder: return EISDIR;
    case kFatBadPath: return EINVAL;
    case kFatBadName: return EILSEQ;
    case kFatTooLarge: return EFBIG;
    case kFatNoSpace: return ENOSPC;
    case kFatReadOnly: return EACCES;
    case kFatNoPartition: return EIO;
    case kFatNotSupported: return ENOTSUP;
    default: return EIO;
  }
}

// Converts local calendar fields to seconds since the epoch. A zero date, or a time mktime cannot
// represent, returns a result whose `known` was not set here.
FsTime TimeOfWordsUncached(uint16_t date, uint16_t time) {
  FsTime result;
  if (date == 0) return result;
  const LocalTime t = LocalTimeOfWords(date, time);
  std::tm local{};
  local.tm_year = t.year - 1900;
  local.tm_mon = t.month - 1;
  local.tm_mday = t.day;
  local.tm_hour = t.hour;
  local.tm_min = t.minute;
  local.tm_sec = t.second;
  // A negative value lets mktime work out whether daylight saving time applied on that date.
  local.tm_isdst = -1;
  const time_t seconds = std::mktime(&local);
  if (seconds == static_cast<time_t>(-1)) return result;
  result.seconds = seconds;
  result.known = true;
  return result;
}

// TimeOfWordsUncached through a small cache per thread: entries made together share their
// words, and mktime asks the system for the time zone's file at every call (three calls an
// entry, a stat of /etc/localtime each, for a listing).
FsTime TimeOfWords(uint16_t date, uint16_t time) {
  struct Slot {
    uint32_t words = 0;  // date << 16 | time; 0 = empty (date 0 is never cached)
    FsTime value;
  };
  thread_local Slot slots[64];
  const uint32_t words = uint32_t{date} << 16 | time;
  // Multiplicative hash: the top 6 bits of the 32-bit product pick one of the 64 slots. Two word
  // pairs that collide simply replace each other.
  Slot& slot = slots[(words * 2654435761u) >> 26];
  // The date test comes first because an empty slot holds 0, which date 0 with time 0 would match.
  if (date != 0 && slot.words == words) return slot.value;
  const FsTime value = TimeOfWordsUncached(date, time);
  if (date != 0) slot = Slot{words, value};
  return value;
}

// First sector past everything the mounted file system addresses.
uint64_t FileSystemEnd(const FatPartition* p) {
  // Widened before multiplying so that large volumes do not overflow 32 bits. With data at sector
  // 100 and 1000 clusters of 8 sectors the end is 8100.
  return uint64_t{p->firstDataSector} + uint64_t{p->clusterCount} * p->sectorsPerCluster;
}

// The table holds an end mark for `cluster` and its sector could be read: FatGet reads an
// unreadable table sector as an end mark too.
bool ChainEndsAt(FatPartition* p, uint32_t cluster) {
  if (FatGet(p, cluster) != EndOfChain) return false;
  // Byte offset of the entry within the table. FAT12 packs two entries into three bytes, so
  // cluster 341 starts at byte 511 and runs on into the next sector; cluster 300 on FAT16 is at
  // byte 600, which is sector 1, offset 88.
  const uint64_t offset = p->fatType == kFat12   ? uint64_t{cluster} * 3 / 2
                          : p->fatType == kFat16 ? uint64_t{cluster} * 2
                                                 : uint64_t{cluster} * 4;
  uint8_t bytes[2];
  const uint32_t sector = p->fatStart + static_cast<uint32_t>(offset / kSectorSize);
  const uint32_t at = static_cast<uint32_t>(offset % kSectorSize);
  // The byte's value is not used; only whether its sector can be read matters.
  if (!CacheRead(p->cache, bytes, sector, at, 1)) return false;
  // A FAT12 entry may continue in the next sector.
  return p->fatType != kFat12 || at + 1 < kSectorSize ||
         CacheRead(p->cache, bytes, sector + 1, 0, 1);
}

// The engine's walk stops silently at a failed read or a broken chain, as it does at the end of
// a folder. From the last entry it returned, the rest of the folder is read slot by slot: it must
// reach the end mark or the end of the chain without a failed read and without another live
// entry.
bool WalkReachedEnd(FatPartition* p, DirPos pos) {
  uint32_t hops = 0;
  uint8_t slot[32];
  for (;;) {
    // Kept because the cluster the walk stood in is needed once the advance has failed.
    DirPos before = pos;
    if (!AdvanceDirPos(p, &pos, &hops, false)) {
      if (before.cluster == 0) return true;  // the fixed root area ended
      // More hops than the volume has clusters means that the chain loops.
      if (hops > p->clusterCount) return false;
      return ChainEndsAt(p, before.cluster);
    }
    if (!CacheRead(p->cache, slot, SlotSector(p, pos), static_cast<uint32_t>(pos.slot) * 32, 32))
      return false;
    // A zero first byte marks the end of the folder; nothing after it is in use.
    if (slot[0] == 0x00) return true;
    if (slot[kEntryAttributes] == kAttrLongName || (slot[kEntryAttributes] & kAttrVolumeLabel))
      continue;
    // 0xE5 marks a deleted entry. 0x05 stands for a name that really begins with 0xE5, so it
    // counts as live although it is below 0x20.
    if (slot[0] == 0xE5 || (slot[0] <= 0x20 && slot[0] != 0x05)) continue;
    return false;  // a live entry the walk did not return
  }
}

// A folder entry that stores cluster 0 names the root (as ".." does on every FAT type).
NodeInfo InfoOf(const FatDirEntry& entry, uint32_t rootCluster) {
  NodeInfo info;
  const uint8_t* raw = entry.raw;
  info.name = entry.name;
  const uint8_t attributes = EntryAttributes(&entry);
  info.isFolder = (attributes & kAttrFolder) != 0;
  const uint32_t cluster = EntryFirstCluster(&entry);
  // A file is known by its short entry's place and not by its first cluster, which an empty file
  // does not have. Cluster 0 in a folder entry is replaced by the root's, so ".." and the root get
  // the same identity.
  info.id = !info.isFolder ? FileNode(entry.shortPos)
                           : FolderNode(cluster == 0 ? rootCluster : cluster);
  info.size = info.isFolder ? 0 : EntrySize(&entry);
  info.attributes = attributes & (kFsAttrReadOnly | kFsAttrHidden | kFsAttrSystem | kFsAttrArchive);
  info.writeTime = TimeOfWords(Load16(raw + kEntryWriteDate), Load16(raw + kEntryWriteTime));
  info.createTime = TimeOfWords(Load16(raw + kEntryCreateDate), Load16(raw + kEntryCreateTime));
  // FAT stores only a date for the last access, so the time is midnight, local time.
  info.accessTime = TimeOfWords(Load16(raw + kEntryAccessDate), 0);
  // The 8.3 name as DOS shows it: the stored upper case, whatever case flags the entry holds.
  info.alternateName = ShortNameDisplay(raw);
  for (char& c : info.alternateName) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return info;
}

// Adapts one engine handle, held by value, to FsFile. Engine calls report through an error code
// that FatStatus turns into a status. A file destroyed while its handle is still in use is
// abandoned, not closed, and that result is lost, so callers who need to know must call Close.
class FatOpenFile : public FsFile {
 public:
  explicit FatOpenFile(const FatFile& file) : file_(file) {}
  ~FatOpenFile() override {
    if (file_.inUse) static_cast<void>(Abandon());
  }

  FsStatus Read(uint64_t offset, void* buffer, size_t length, size_t* done) override {
    *done = 0;
    // Reading at or past the end succeeds with *done at 0. The test also guarantees that the
    // subtraction below cannot wrap.
    if (offset >= file_.size || length == 0) return FsStatus::Ok();
    FatError error = 0;
    if (FatSeek(error, &file_, static_cast<uint32_t>(offset)) != 0) return FatStatus(error);
    // Cuts the request at the end of the file: size 1000, offset 900 and length 512 leave 100
    // bytes.
    const uint64_t wanted = std::min<uint64_t>(length, file_.size - offset);
    const int64_t n = FatRead(error, &file_, static_cast<uint8_t*>(buffer),
                              static_cast<uint32_t>(wanted));
    // Set before the failure test, so a read that breaks off still tells how many bytes arrived.
    if (n > 0) *done = static_cast<size_t>(n);
    // Short of the size: the chain ended early, or the device failed.
    if (n < 0 || static_cast<uint64_t>(n) < wanted)
      return FatStatus(error == 0 || error == kFatPastEnd ? kFatIoError : error);
    return FsStatus::Ok();
  }

  FsStatus Write(uint64_t offset, const void* buffer, size_t length) override {
    // Only a write that starts at or past the limit is refused here. One that starts below it and
    // crosses it goes on to the engine.
    if (offset + length > kMaxFileSize) {
      if (offset >= kMaxFileSize) return FatStatus(kFatTooLarge);
    }
    FatError error = 0;
    if (FatSeek(error, &file_, static_cast<uint32_t>(std::min<uint64_t>(offset, kMaxFileSize))) !=
        0)
      return FatStatus(error);
    if (length == 0) return FsStatus::Ok();
    const int64_t n =
        FatWrite(error, &file_, static_cast<const uint8_t*>(buffer), static_cast<uint32_t>(length));
    // A short count is a failure too, and the caller is not told how many bytes were written. If
    // the engine gave no code, kFatIoError stands in, since 0 would map to errno 0.
    if (n < 0 || static_cast<size_t>(n) < length) return FatStatus(error == 0 ? kFatIoError : error);
    return FsStatus::Ok();
  }

  FsStatus SetSize(uint64_t size) override {
    // Has to precede the cast to 32 bits, which would turn 4 GiB + 1 into a size of 1.
    if (size > kMaxFileSize) return FatStatus(kFatTooLarge);
    FatError error = 0;
    if (FatSetSize(error, &file_, static_cast<uint32_t>(size)) != 0) return FatStatus(error);
    return FsStatus::Ok();
  }

  uint64_t Size() const override { return file_.size; }
  NodeId Id() const override { return FileNode(file_.shortPos); }

  FsStatus Flush() override { return FsStatus::Ok(); }

  FsStatus Close() override {
    FatError error = 0;
    return FatClose(error, &file_) == 0 ? FsStatus::Ok() : FatStatus(error);
  }

  FsStatus Abandon() override {
    FatError error = 0;
    return FatAbandon(error, &file_) == 0 ? FsStatus::Ok() : FatStatus(error);
  }

 private:
  FatFile file_;
};

// The folder-room estimate of fat/folder_room.h, per batch.
class FatSpacePlan : public SpacePlan {
 public:
  FatSpacePlan(FatPartition* partition)
      : SpacePlan(partition->bytesPerCluster), partition_(partition) {}

  // Measures a folder at its first entry and keeps the record in rooms_. Each call then takes
  // slots out of that record, so call it once per planned entry. The key is the path as given, so
  // a folder must be spelled the same way throughout a batch; the trailing slash is removed only
  // for the engine.
  uint64_t EntryUnits(const std::string& folderPath, const std::string& name) override {
    auto room = rooms_.find(folderPath);
    if (room == rooms_.end()) {
      FolderRoom measured;
      FatError error = 0;
      std::string path =
          folderPath.size() > 1 && folderPath.back() == '/' ? folderPath.substr(0, folderPath.size() - 1)
                                                            : folderPath;
      // Any failure to measure, not only a missing folder, leads to the assumption of a new
      // folder.
      if (FatFolderRoom(error, partition_, path.c_str(), &measured) != 0) {
        // A folder made by this batch: one cluster holding "." and "..".
        measured.slotsPerCluster = partition_->bytesPerCluster / 32;
        // A 4096-byte cluster has 128 slots, which leaves 126. The comparison keeps the unsigned
        // subtraction from wrapping.
        measured.freeSlots = measured.slotsPerCluster > 2 ? measured.slotsPerCluster - 2 : 0;
        measured.canGrow = true;
      }
      room = rooms_.emplace(folderPath, measured).first;
    }
    // Works on the stored record through its pointer, so the next entry in this folder sees the
    // room already taken.
    return TakeFolderRoom(&room->second, EntrySetSlots(name.c_str()));
  }

 private:
  // Borrowed from the file system, so the plan must not be used after an unmount.
  FatPartition* partition_;
  std::map<std::string, FolderRoom> rooms_;
};

// Puts the FAT engine behind the FileSystem interface. The partition pointer is set from
// construction until Unmount clears it; methods that need it test it first and answer with
// Detached or an empty result. The read-only rule is enforced here, through Writable for changes
// by path and by a test in Open.
class FatFileSystem : public FileSystem {
 public:
  FatFileSystem(FatPartition* partition, bool readOnly, uint64_t imageSectors)
      : p_(partition), readOnly_(readOnly), imageSectors_(imageSectors) {
    traits_.kind = p_->fatType == kFat12 ? "FAT12" : p_->fatType == kFat16 ? "FAT16" : "FAT32";
    traits_.largestFile = kMaxFileSize;
    traits_.caseInsensitive = true;
    traits_.atomicReplace = true;
    traits_.rangeProtection = true;
  }
  ~FatFileSystem() override { static_cast<void>(Unmount()); }

  const FsTraits& Traits() const override { return traits_; }
  NodeId Root() const override { return FolderNode(p_ != nullptr ? p_->rootCluster : 0); }

  // LookupPath returns false both for a missing name and for a failed read. readFailed separates
  // the two, so a device error is not taken for a missing file.
  FsStatus Stat(const std::string& path, NodeInfo* info) override {
    if (p_ == nullptr) return Detached();
    FatDirEntry entry{};
    if (!LookupPath(p_, &entry, path.c_str()))
      return FatStatus(entry.readFailed ? kFatIoError : kFatNotFound);
    *info = InfoOf(entry, p_->rootCluster);
    if (path == "/") info->name.clear();
    return FsStatus::Ok();
  }

  // Resolves the path to a node and leaves the walk to ListNode, so both ways of listing share the
  // same completeness check.
  FsStatus List(const std::string& folderPath, std::vector<NodeInfo>* children) override {
    children->clear();
    if (p_ == nullptr) return Detached();
    NodeInfo folder;
    FsStatus found = Stat(folderPath, &folder);
    if (!found.ok()) return found;
    if (!folder.isFolder) return FatStatus(kFatNotFolder);
    return ListNode(folder.id, children);
  }

  FsStatus ListNode(NodeId folder, std::vector<NodeInfo>* children) override {
    children->clear();
    if (p_ == nullptr) return Detached();
    if (!(folder.value & kFolderBit)) return FatStatus(kFatNotFolder);
    const uint32_t cluster = static_cast<uint32_t>(folder.value & 0xFFFFFFFF);
    // Cluster 0 means the root. If the start is still 0 after this, the folder is the fixed root
    // area, which has no data cluster to validate.
    const uint32_t start = cluster == 0 ? p_->rootCluster : cluster;
    if (start != 0 && !IsDataCluster(p_, start)) return FatStatus(kFatIoError);
    FatDirEntry entry;
    // Slot -1 lies just before the first entry, so for a folder without entries the check below
    // begins at slot 0.
    DirPos last{start, 0, -1};
    for (bool more = DirFirstEntry(p_, &entry, cluster); more; more = DirNextEntry(p_, &entry)) {
      // Recorded before the dot entries are skipped, so that the check resumes behind the last
      // entry the walk returned, whatever its kind.
      last = entry.shortPos;
      if (IsDotOrRoot(&entry)) continue;
      children->push_back(InfoOf(entry, p_->rootCluster));
    }
    // On this failure `children` still holds the entries found so far; the status tells that the
    // list may be incomplete.
    if (!WalkReachedEnd(p_, last)) return FatStatus(kFatIoError);
    return FsStatus::Ok();
  }

  FsStatus Open(const std::string& path, uint32_t flags, std::unique_ptr<FsFile>* file) override {
    file->reset();
    if (p_ == nullptr) return Detached();
    const bool writing = flags & kFsOpenWrite;
    if (writing && readOnly_) return FsStatus(EROFS, "Partition is read only");
    // Without the write flag the file opens for reading, whether or not the read flag is given.
    uint32_t engineFlags = writing ? ((flags & kFsOpenRead) ? OpenReadWrite : OpenWrite) : OpenRead;
    if (flags & kFsOpenCreate) engineFlags |= OpenCreate;
    if (flags & kFsOpenExclusive) engineFlags |= OpenExclusive;
    if (flags & kFsOpenTruncate) engineFlags |= OpenTruncate;
    if (flags & kFsOpenReplace) engineFlags |= OpenReplace;
    FatError error = 0;
    FatFile handle;
    if (FatOpen(error, &handle, p_, path.c_str(), engineFlags) != 0) return FatStatus(error);
    *file = std::make_unique<FatOpenFile>(handle);
    return FsStatus::Ok();
  }

  // Opens a file from its identity alone, without a path lookup, and only for reading.
  FsStatus OpenNode(NodeId node, uint32_t flags, std::unique_ptr<FsFile>* file) override {
    file->reset();
    if (p_ == nullptr) return Detached();
    if (flags & kFsOpenWrite) return FatStatus(kFatBadFlags);
    if (node.value & kFolderBit) return FatStatus(kFatIsFolder);
    FatDirEntry entry{};
    // The set start is given the short entry's own place; the long-name slots in front of it are
    // not looked up.
    entry.shortPos = entry.setStart = PosOfFileNode(node);
    if (entry.shortPos.slot < 0 || entry.shortPos.slot > 15 ||
        !CacheRead(p_->cache, entry.raw, SlotSector(p_, entry.shortPos),
                   static_cast<uint32_t>(entry.shortPos.slot) * 32, 32))
      return FatStatus(kFatIoError);
    // The slot must still hold a live short entry (a rename or a delete moves or frees it).
    if (entry.raw[0] == 0x00 || entry.raw[0] == 0xE5 ||
        entry.raw[kEntryAttributes] == kAttrLongName ||
        (entry.raw[kEntryAttributes] & kAttrVolumeLabel))
      return FatStatus(kFatNotFound);
    FatError error = 0;
    FatFile handle;
    if (FatOpenEntry(error, &handle, p_, entry) != 0) return FatStatus(error);
    *file = std::make_unique<FatOpenFile>(handle);
    return FsStatus::Ok();
  }

  FsStatus MakeFolder(const std::string& path) override {
    if (FsStatus refused = Writable(); !refused.ok()) return refused;
    FatError error = 0;
    return FatMkdir(error, p_, path.c_str()) == 0 ? FsStatus::Ok() : FatStatus(error);
  }

  FsStatus Remove(const std::string& path) override {
    if (FsStatus refused = Writable(); !refused.ok()) return refused;
    FatError error = 0;
    if (FatUnlink(error, p_, path.c_str()) == 0) return FsStatus::Ok();
    // An I/O error on a file whose chain is shared with another is reported as EUCLEAN, so callers
    // can tell a damaged volume from a failing device.
    if (error == kFatIoError && FatChainShared(p_, path.c_str()))
      return FsStatus(EUCLEAN, FatErrorText(kFatIoError));
    return FatStatus(error);
  }

  FsStatus Rename(const std::string& from, const std::string& to, RenameMode mode) override {
    if (FsStatus refused = Writable(); !refused.ok()) return refused;
    FatError error = 0;
    const int rc = mode == RenameMode::kReplace
                       ? FatRenameReplacing(error, p_, from.c_str(), to.c_str())
                       : FatRename(error, p_, from.c_str(), to.c_str());
    return rc == 0 ? FsStatus::Ok() : FatStatus(error);
  }

  // FAT stores local time, so the seconds are split with localtime_r, the reverse of
  // TimeOfWordsUncached. The format keeps seconds in steps of two.
  FsStatus SetWriteTime(const std::string& path, const FsTime& time) override {
    if (FsStatus refused = Writable(); !refused.ok()) return refused;
    const time_t seconds = static_cast<time_t>(time.seconds);
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) return FsStatus(EINVAL, "Invalid time");
    LocalTime t{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour,        local.tm_min,     local.tm_sec};
    FatError error = 0;
    return FatSetWriteTime(error, p_, path.c_str(), DosTimeWord(t), DosDateWord(t)) == 0
               ? FsStatus::Ok()
               : FatStatus(error);
  }

  FsUsage Usage() const override {
    FsUsage usage;
    if (p_ == nullptr) return usage;
    usage.unitBytes = p_->bytesPerCluster;
    usage.totalBytes = uint64_t{p_->bytesPerCluster} * p_->clusterCount;
    const uint32_t kept = CountProtectedFreeClusters(p_);
    // Free space leaves out protected clusters, which are reported as kept: 1000 free clusters
    // with 200 of them protected give 800 free and 200 kept. The comparison stops at 0 instead of
    // wrapping.
    const uint64_t free = p_->liveFreeClusters > kept ? p_->liveFreeClusters - kept : 0;
    usage.freeBytes = uint64_t{p_->bytesPerCluster} * free;
    usage.keptBytes = uint64_t{p_->bytesPerCluster} * (p_->liveFreeClusters - free);
    usage.volumeSectors = FileSystemEnd(p_);
    usage.imageSectors = imageSectors_ != 0 ? imageSectors_ : usage.volumeSectors;
    return usage;
  }

  FsStatus Commit() override {
    if (p_ == nullptr) return Detached();
    return CommitChanges(p_) ? FsStatus::Ok() : FatStatus(kFatIoError);
  }

  FsStatus Unmount() override {
    // A second call succeeds without doing anything, which lets the destructor call this after an
    // explicit unmount.
    if (p_ == nullptr) return FsStatus::Ok();
    const bool written = UnmountPartition(p_);
    // Cleared even if the writing failed, so the failure is reported once and the unmount cannot
    // be repeated.
    p_ = nullptr;
    return written ? FsStatus::Ok() : FatStatus(kFatIoError);
  }

  std::vector<std::pair<std::string, std::string>> Describe() const override {
    if (p_ == nullptr) return {};
    // Label and serial number from the extended boot record, when the boot sector has one.
    std::string label;
    uint32_t serial = 0;
    SecureBuffer boot(kSectorSize);
    if (ReadSectors(p_->device, 0, 1, boot.data()) == 0) {
      const uint8_t* record =
          boot.data() + (p_->fatType == kFat32 ? kExtendedRecord32 : kExtendedRecord16);
      // Without this mark, or if the sector cannot be read, the label stays empty and the serial
      // number shows as 0000-0000.
      if (record[kExtendedSignature] == kExtendedRecordMark) {
        serial = Load32(record + kExtendedSerial);
        label.assign(reinterpret_cast<const char*>(record + kExtendedLabel), kExtendedLabelLength);
        while (!label.empty() && (label.back() == ' ' || label.back() == '\0')) label.pop_back();
      }
    }
    char serialText[16];
    // Two groups of four hex digits: 0x1234ABCD prints as 1234-ABCD.
    std::snprintf(serialText, sizeof serialText, "%04X-%04X", serial >> 16, serial & 0xFFFF);
    return {{"Label", label},
            {"Serial", serialText},
            {"Cluster size", std::to_string(p_->bytesPerCluster) + " bytes"}};
  }

  FsStatus ProtectRange(uint64_t firstSector, uint64_t lastSector) override {
    static_cast<void>(lastSector);
    if (p_ == nullptr) return Detached();
    // Only data clusters can be set aside; a range that starts before them is refused before
    // anything is protected.
    if (firstSector < p_->firstDataSector)
      return FsStatus(EXDEV, "the range reaches into the file system's tables");
    // Cluster c covers sectors firstDataSector + (c - 2) * spc ... firstDataSector + (c - 1) *
    // spc - 1; the first c whose last sector is at or past firstSector. Everything from there to
    // the volume's end belongs to the range.
    const uint64_t spc = p_->sectorsPerCluster;
    const uint64_t past = firstSector - p_->firstDataSector + 1;
    // Rounds up to whole clusters, then adds 1 because numbering starts at 2. With data at sector
    // 100 and 8 sectors per cluster, sector 107 gives past = 8 and cluster 2 (100 to 107), while
    // sector 108 gives past = 9 and cluster 3.
    const uint64_t first = (past + spc - 1) / spc + 1;
    // Clusters are numbered from 2, so the last one is the count plus 1.
    const uint64_t last = uint64_t{p_->clusterCount} + 1;
    // A range that begins behind the last cluster touches none, and the call still succeeds.
    if (first <= last)
      ProtectClusters(p_, static_cast<uint32_t>(first), static_cast<uint32_t>(last));
    return FsStatus::Ok();
  }

  std::unique_ptr<SpacePlan> PlanSpace() override {
    if (p_ == nullptr) return std::make_unique<SpacePlan>(0);
    return std::make_unique<FatSpacePlan>(p_);
  }

  // Null after Unmount. The pointer stays the file system's own, so callers must not keep it past
  // the unmount.
  FatPartition* partition() const { return p_; }

  FsStatus CheckConsistency(bool repair, FsCheck* check) override {
    *check = FsCheck{};
    if (p_ == nullptr) return Detached();
    if (repair) {
      // Tested before the first pass, so a refused repair returns with an empty result.
      if (FsStatus writable = Writable(); !writable.ok()) return writable;
    }
    FatCheckReport report;
    CheckFat(p_, &report);
    bool written = true;
    if (repair) {
      FatRepairReport repaired;
      // The repair works from the first pass's report. The volume is then checked again, so that
      // the results copied below follow the repair.
      written = RepairFat(p_, report, &repaired);
      check->freedUnits = repaired.freedClusters;
      CheckFat(p_, &report);
    }
    for (const FatProblem& problem : report.problems)
      check->problems.push_back(problem.path + ": " + problem.text);
    check->files = report.files;
    check->folders = report.folders;
    check->lostUnits = report.lostClusters;
    // Lost clusters alone decide this; other problems are listed without making the volume count
    // as repairable.
    check->repairable = report.lostClusters > 0;
    // Returned last, so `check` is filled in even when the repair was not fully written.
    if (!written) return FsStatus(EIO, "The repair could not be written completely");
    return FsStatus::Ok();
  }

  // On a read-only or unmounted volume nothing is tried, and the default result is returned
  // without an error.
  MountRepair RepairInterruptions() override {
    MountRepair result;
    if (Writable().ok()) {
      ChainRepair repair;
      result.failed = !RepairInterruptedRenames(p_, &repair);
      result.removed = repair.removed;
    }
    return result;
  }

 private:
  static FsStatus Detached() { return FatStatus(kFatNoPartition); }
  // An ok result also guarantees that the partition pointer is set, so callers use it without a
  // test of their own.
  FsStatus Writable() const {
    if (p_ == nullptr) return Detached();
    if (readOnly_) return FsStatus(EROFS, "Partition is read only");
    return FsStatus::Ok();
  }

  FatPartition* p_;
  bool readOnly_;
  uint64_t imageSectors_;  // the boot sector's sector count, 0 when it holds none
  FsTraits traits_;
};

}  // namespace

FsStatus FatStatus(int fatError) {
  return FsStatus(ErrnoOf(static_cast<FatError>(fatError)),
                  FatErrorText(static_cast<FatError>(fatError)));
}

// Wants both the boot signature and an OEM name beginning with MSDOS5, so a FAT volume with
// another name is not recognised here. MountFat does not call this probe.
bool ProbeFat(SectorDevice& device) {
  SecureBuffer sector(kSectorSize);
  if (ReadSectors(&device, 0, 1, sector.data()) != 0) return false;
  return std::memcmp(sector.data() + kBootOemName, "MSDOS5", 6) == 0 &&
         sector[kBootSignature] == 0x55 && sector[kBootSignature + 1] == 0xAA;
}

FsStatus MountFat(SectorDevice& device, const FsMountOptions& options,
                  std::unique_ptr<FileSystem>* fileSystem) {
  fileSystem->reset();
  // The read-only option does not go to the engine; it is kept in the FatFileSystem, which refuses
  // the changes.
  FatPartition* partition = MountPartition(&device, options.cachePages);
  if (partition == nullptr) return FsStatus(ENODEV, "Does not appear to be a FAT partition");
  // Sectors the volume holds by its boot sector: the 16-bit count, else the 32-bit one.
  SecureBuffer boot(kSectorSize);
  uint64_t imageSectors = 0;
  // If this read fails the mount still succeeds with a count of 0, and Usage then reports the file
  // system's own end instead.
  if (ReadSectors(&device, 0, 1, boot.data()) == 0) {
    imageSectors = Load16(boot.data() + kBootTotalSectors16);
    if (imageSectors == 0) imageSectors = Load32(boot.data() + kBootTotalSectors32);
  }
  *fileSystem = std::make_unique<FatFileSystem>(partition, options.readOnly, imageSectors);
  return FsStatus::Ok();
}

// The cast gives null for a null pointer and for any other kind of file system; an unmounted FAT
// volume gives null as well.
FatPartition* FatPartitionOf(FileSystem* fileSystem) {
  auto* fat = dynamic_cast<FatFileSystem*>(fileSystem);
  return fat != nullptr ? fat->partition() : nullptr;
}
