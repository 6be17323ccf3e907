// SPDX-License-Identifier: GPL-3.0-or-later
// The file-system seam: what the container, the mount, the command line and the window know of
// the file system inside an unlocked volume. One adapter per file system (fs/fat_file_system.h,
// ...) implements it over the engine or library below; nothing above this folder names an
// engine. The kinds table (fs/file_system_kinds.h) finds the one a volume holds.
//
// Results: every call that can fail returns FsStatus (code 0, or a positive errno value, and the
// engine's own words). Paths are absolute, "/"-separated UTF-8 ("/" is the root folder).
//
// Threads: a FileSystem and its open files are not safe for concurrent use. The owner (the
// container) serialises every call on the file system and on each of its FsFiles with one lock.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class SectorDevice;

// The outcome of a seam call: success, or an errno-like code with the engine's words.
//   ENOENT nothing has that name        EEXIST the target exists
//   ENOTDIR a parent is a file          EISDIR a folder where a file is wanted
//   ENOTEMPTY a folder to remove holds entries
//   EINVAL a malformed path, or a refused operation on the root or a dot entry
//   EILSEQ a new name the file system does not take (a refused character, too long, not UTF-8)
//   EFBIG past the largest file         ENOSPC no room (clusters, or entries of a fixed root)
//   EROFS mounted read-only             EIO a failed transfer or a damaged structure
//   EUCLEAN a damaged structure the change would make worse (FAT: two entries on one chain)
//   EACCES a file the file system marks read-only opened for writing
//   EXDEV a range the file system may not write into (hidden-volume protection)
//   ENOTSUP not available on this file system
class FsStatus {
 public:
  FsStatus() = default;  // success
  FsStatus(int code, std::string words) : code_(code), words_(std::move(words)) {}
  static FsStatus Ok() { return FsStatus(); }

  bool ok() const { return code_ == 0; }
  int code() const { return code_; }
  // The engine's own words for the failure ("Folder not empty"), untranslated; empty on success.
  const std::string& words() const { return words_; }

 private:
  int code_ = 0;
  std::string words_;
};

// A node's identity while the file system is mounted: what tells two nodes apart, and two names
// of one folder (a damaged volume's loop) as one. ext: the inode number; NTFS: the MFT
// reference; FAT and exFAT: a folder's first cluster, a file's entry place (which a rename
// moves). The root has its own (FileSystem::Root()).
struct NodeId {
  uint64_t value = 0;
  friend bool operator==(NodeId a, NodeId b) { return a.value == b.value; }
  friend bool operator!=(NodeId a, NodeId b) { return a.value != b.value; }
  friend bool operator<(NodeId a, NodeId b) { return a.value < b.value; }
};

// A moment, as seconds and nanoseconds since 1970-01-01 UTC; `known` false where the file
// system holds none (FAT keeps no access time of day, no creation time on old volumes).
struct FsTime {
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
  bool known = false;
};

// Attribute bits as FAT and NTFS keep them (ext keeps none: 0).
constexpr uint32_t kFsAttrReadOnly = 0x01;
constexpr uint32_t kFsAttrHidden = 0x02;
constexpr uint32_t kFsAttrSystem = 0x04;
constexpr uint32_t kFsAttrArchive = 0x20;

// What a folder listing or a lookup tells of one node.
struct NodeInfo {
  std::string name;  // UTF-8; empty for the root
  NodeId id;
  bool isFolder = false;
  uint64_t size = 0;  // bytes; 0 for folders
  FsTime writeTime, createTime, accessTime;
  uint32_t attributes = 0;  // kFsAttr* bits
  uint32_t mode = 0;        // permission bits where the file system keeps them (ext), else 0
  // A second name the file system keeps for the node (FAT's 8.3 name as stored), else empty.
  std::string alternateName;
};

// Size figures of the mounted file system.
struct FsUsage {
  uint64_t totalBytes = 0;     // room for file contents
  uint64_t freeBytes = 0;      // of it, free for new contents now (from the live count)
  uint64_t keptBytes = 0;      // free on the volume but kept out of freeBytes (a protected range)
  uint64_t unitBytes = 0;      // allocation unit (cluster or block)
  uint64_t volumeSectors = 0;  // device sectors the file system's layout claims
  uint64_t imageSectors = 0;   // sectors a copy of the volume holds (FAT: the boot sector's count)
};

// What a file system can do; fixed once mounted.
struct FsTraits {
  std::string kind;             // as `info` names it: "FAT12", "FAT16", "FAT32", "exFAT", "NTFS", "ext4"
  uint64_t largestFile = 0;     // bytes
  bool caseInsensitive = false;  // "a.txt" and "A.TXT" name one node
  bool atomicReplace = false;    // kFsOpenReplace and Rename(kReplace) switch contents in one write
  bool rangeProtection = false;  // ProtectRange keeps every write out of a sector range
};

// Open flags.
constexpr uint32_t kFsOpenRead = 0x01;
constexpr uint32_t kFsOpenWrite = 0x02;
constexpr uint32_t kFsOpenCreate = 0x04;     // make the file when it does not exist
constexpr uint32_t kFsOpenExclusive = 0x08;  // with kFsOpenCreate: EEXIST when it exists
constexpr uint32_t kFsOpenTruncate = 0x10;   // start empty
// With kFsOpenWrite: the new contents go to storage of their own, starting empty, and the node
// is left as it is until Close, which switches it to them in one write (a new file gets its
// entry then); Abandon drops them. A kill before that write leaves the file as it was or absent.
// Where the traits lack atomicReplace it means kFsOpenTruncate.
constexpr uint32_t kFsOpenReplace = 0x20;

// An open file. Destroying one that was neither closed nor abandoned abandons it.
class FsFile {
 public:
  virtual ~FsFile() = default;
  // Up to `length` bytes from `offset` into `buffer`; *done = bytes read (0 at or past the end).
  virtual FsStatus Read(uint64_t offset, void* buffer, size_t length, size_t* done) = 0;
  // `length` bytes at `offset`, the file growing as needed (a gap reads as zeros). EFBIG past the
  // largest file, ENOSPC when the room ends (what was written stays).
  virtual FsStatus Write(uint64_t offset, const void* buffer, size_t length) = 0;
  virtual FsStatus SetSize(uint64_t size) = 0;
  virtual uint64_t Size() const = 0;
  virtual NodeId Id() const = 0;
  // Makes the changes durable on the device (contents, then the entry that gives the size).
  virtual FsStatus Flush() = 0;
  // Flush, then closes. The file is closed also when it fails.
  virtual FsStatus Close() = 0;
  // Closes without writing what a kFsOpenReplace open wrote (other opens: Close).
  virtual FsStatus Abandon() = 0;
};

// The free-space estimate of a batch import, made before anything is written: the units each
// file's contents take, and those folders grow by to take the new entries. One plan per batch:
// it remembers the entries earlier calls added.
class SpacePlan {
 public:
  explicit SpacePlan(uint64_t unitBytes) : unitBytes_(unitBytes) {}
  virtual ~SpacePlan() = default;
  uint64_t ContentUnits(uint64_t bytes) const {
    return unitBytes_ != 0 ? (bytes + unitBytes_ - 1) / unitBytes_ : 0;
  }
  // Units folder `folderPath` grows by to take a new entry named `name`.
  virtual uint64_t EntryUnits(const std::string& folderPath, const std::string& name) {
    static_cast<void>(folderPath);
    static_cast<void>(name);
    return 0;
  }

 private:
  uint64_t unitBytes_;
};

enum class RenameMode {
  kKeep,     // EEXIST when the new path names another node
  kReplace,  // another node there is replaced: a file by a file, an empty folder by a folder
};

// FAT: names an interrupted rename left on one file's contents, the mount removed one of each.
struct MountRepair {
  std::vector<std::pair<std::string, std::string>> removed;  // (removed name, kept name) paths
  bool failed = false;  // the repair could not write everything
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;  // unmounts when still mounted (changes committed)

  virtual const FsTraits& Traits() const = 0;
  virtual NodeId Root() const = 0;

  virtual FsStatus Stat(const std::string& path, NodeInfo* info) = 0;
  // The folder's entries in the file system's order, without "." and "..". A listing cut short by
  // a failed read or a broken folder returns EIO with what was read kept in *children.
  virtual FsStatus List(const std::string& folderPath, std::vector<NodeInfo>* children) = 0;
  // The same by node (walks that hold the node from an earlier listing).
  virtual FsStatus ListNode(NodeId folder, std::vector<NodeInfo>* children) = 0;
  virtual FsStatus Open(const std::string& path, uint32_t flags, std::unique_ptr<FsFile>* file) = 0;
  // Opens for reading the file the node names (from a listing), without a path lookup.
  virtual FsStatus OpenNode(NodeId node, uint32_t flags, std::unique_ptr<FsFile>* file) = 0;
  virtual FsStatus MakeFolder(const std::string& path) = 0;
  // Removes a file or an empty folder.
  virtual FsStatus Remove(const std::string& path) = 0;
  // Renames or moves. A new path that differs from the old one only in letter case, on a file
  // system whose names ignore case, renames the node itself.
  virtual FsStatus Rename(const std::string& from, const std::string& to, RenameMode mode) = 0;
  virtual FsStatus SetWriteTime(const std::string& path, const FsTime& time) = 0;
  virtual FsUsage Usage() const = 0;
  // Writes everything pending to the device and syncs it.
  virtual FsStatus Commit() = 0;
  // Commits and detaches from the device; later calls fail with EIO. Idempotent.
  virtual FsStatus Unmount() = 0;
  // Lines for `info`: label and value ("Cluster size", "4096 bytes"), untranslated labels.
  virtual std::vector<std::pair<std::string, std::string>> Describe() const = 0;

  // Keeps every later write out of device sectors [first, last] (a hidden volume's area), where
  // the traits have rangeProtection: an engine that chooses its own clusters leaves the range
  // alone (Usage no longer counts it as free); one that cannot fails the write with EXDEV and
  // turns read-only. Nothing of the range changes. ENOTSUP otherwise.
  virtual FsStatus ProtectRange(uint64_t firstSector, uint64_t lastSector) = 0;
  // Units (Usage().unitBytes) an import needs: see SpacePlan. The default counts contents only.
  virtual std::unique_ptr<SpacePlan> PlanSpace();

  // Mends what an interrupted change can leave (FAT: one file's contents under two names after
  // an interrupted rename), for the owner's notice. Called once after a mount for changes,
  // before anything else writes; nothing to do (an empty result) on most file systems.
  virtual MountRepair RepairInterruptions() { return {}; }
};

// Sectors are 512 bytes (volume/sector_device.h).
struct FsMountOptions {
  uint64_t deviceSectors = 0;  // the volume's size in sectors; nothing past it is read or written
  bool readOnly = false;       // every change fails with EROFS; nothing is written
  uint32_t cachePages = 32;  // engine cache pages where the engine has a cache
};
