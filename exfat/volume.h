// SPDX-License-Identifier: GPL-3.0-or-later
// A mounted exFAT volume: paths, folders and the entry sets in them, and the open files.
//
// Write order (what a kill at any device write leaves): a change first writes file contents and
// claims their clusters (FAT links, bitmap bits), then writes the entry set that gives the file
// its clusters and size, and only then frees clusters that no entry names any more. A set that
// lies within one sector changes in one sector write; the engine places the sets it makes so
// (names up to 210 characters) and moves a set that another program left across two sectors
// before changing it (RewriteSet). A set that changes its place (a move, a longer name) is
// marked first, so that after an interruption the mount for changes knows which of two sets on
// the same clusters to drop (RepairInterruptedRenames). Each public call ends with its changes
// flushed and the device synced, except file writes, which reach the entry at Flush or Close.
// A failed write turns the volume read-only.
//
// Threads: not safe for concurrent use; the owner serialises every call on the volume and its
// files.
#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "exfat/boot_region.h"
#include "exfat/check.h"
#include "exfat/cluster_map.h"
#include "exfat/entry_set.h"
#include "exfat/meta_cache.h"
#include "exfat/result.h"
#include "exfat/upcase_table.h"
#include "platform/secure_buffer.h"
#include "volume/sector_device.h"

namespace exfat {

// Where an entry set lives: its folder (by first cluster) and its first entry's index there.
struct Place {
  uint32_t folder = 0;  // 0 for the root's own (non-existent) set
  uint32_t index = 0;
  bool operator==(const Place&) const = default;
};

// A node as a lookup or a listing finds it.
struct Node {
  Record record;
  Place place;
  uint32_t entryCount = 0;  // entries of its set
  bool isRoot = false;
  // A folder's id is its first cluster (below 2^32; two names of one folder are one node), a
  // file's the place of its set (at or above 2^33: folders start at cluster 2).
  uint64_t id() const {
    if (isRoot || record.isFolder()) return record.firstCluster;
    return (uint64_t{place.folder} << 32) | place.index;
  }
};

struct MountOptions {
  uint64_t deviceSectors = 0;
  bool readOnly = false;
  uint32_t cachePages = 64;
};

class File;

class Volume {
 public:
  // Reads the boot region, the root folder, the bitmap and the up-case table. EIO for damage,
  // ENOTSUP for a layout this engine does not take. A volume whose main boot region failed its
  // checks (read from the backup), or one with two FATs, mounts read-only.
  static Result Mount(SectorDevice& device, const MountOptions& options,
                      std::unique_ptr<Volume>* volume);
  ~Volume();
  Volume(const Volume&) = delete;
  Volume& operator=(const Volume&) = delete;

  const Geometry& geometry() const { return g_; }
  uint64_t rootId() const { return g_.rootCluster; }
  bool readOnly() const { return readOnly_; }
  std::string label() const { return label_; }
  uint64_t freeClusters() const;  // free and outside the protected range
  uint64_t keptClusters() const { return clusters_.ReservedFree(); }  // free inside it
  // Keeps device sectors [first, last] out of every later allocation.
  void Protect(uint64_t firstSector, uint64_t lastSector);

  // The node at a "/"-separated path. ENOENT, ENOTDIR (a parent is a file), EINVAL (no leading
  // "/", a dot name), EILSEQ (not UTF-8), EIO.
  Result Lookup(std::string_view path, Node* node);
  // The node with this id (from a listing or lookup). ENOENT when nothing lives there now.
  Result NodeById(uint64_t id, Node* node);
  // The folder's nodes in on-disk order. ENOTDIR for a file; EIO for a damaged folder (the
  // nodes before the damage kept).
  Result List(const Node& folder, std::vector<Node>* children);
  // EEXIST, ENOTDIR (the parent is missing or a file), EILSEQ (a name exFAT does not take),
  // ENOSPC, EROFS, EIO.
  Result MakeFolder(std::string_view path);
  // A file, or an empty folder (ENOTEMPTY). A file open elsewhere loses its name now and its
  // clusters when its last handle closes; a rename's marked source loses its name only.
  Result Remove(std::string_view path);
  // Renames or moves. With `replace`, another node at `to` is replaced (file by file, empty
  // folder by folder: EISDIR, ENOTDIR, ENOTEMPTY otherwise), else EEXIST. EINVAL for the root or
  // a folder moved below itself.
  Result Rename(std::string_view from, std::string_view to, bool replace);
  Result SetModifyTime(std::string_view path, const Moment& moment);
  // Opens a file. flags: kOpen* below. EISDIR for a folder, EACCES writing a read-only file.
  Result Open(std::string_view path, uint32_t flags, std::unique_ptr<File>* file);
  Result OpenById(uint64_t id, uint32_t flags, std::unique_ptr<File>* file);
  // Writes everything pending and syncs the device.
  Result Commit();
  // The unused entries of the folder at `path` and the entries a cluster adds to it (for
  // estimates of the room a batch of new entries needs). ENOENT, ENOTDIR, EIO.
  Result FolderRoom(std::string_view path, uint64_t* freeEntries, uint32_t* entriesPerCluster);
  // Walks every folder once; where two sets name the same first cluster and one carries the
  // mark (kStreamRenameSource: a rename's source, or the copy of a set being moved), the marked
  // set goes (no cluster is freed); a mark on a set that shares its clusters with none is
  // cleared, and secondary entries left without their file entry become unused. *removed gets
  // (removed path, kept path) pairs. Call once after a mount for changes, before other changes.
  Result RepairInterruptedRenames(std::vector<std::pair<std::string, std::string>>* removed);
  // Checks the volume as the engine sees it (exfat/check.cc); *report lists every problem found.
  // The clusters of files open now are in use, not lost. Nothing is written; EIO only when the
  // root folder itself cannot be followed.
  Result Check(CheckReport* report);
  // Frees the clusters that are in use in the bitmap but reached by no stream, found again by a
  // fresh check (`report` says whether there are any): their FAT links are cleared and their
  // bitmap bits, then the device is synced. A kill before the sync leaves clusters lost or free,
  // never a cluster free that a stream uses. Nothing else changes. EROFS, EIO.
  Result FreeLostClusters(const CheckReport& report, uint32_t* freed);

  static constexpr uint32_t kOpenRead = 1, kOpenWrite = 2, kOpenCreate = 4, kOpenExclusive = 8,
                            kOpenTruncate = 16, kOpenReplace = 32;

 private:
  friend class File;
  struct Folder {
    Record record;  // its own stream (the root's: a chain of unknown length)
    Place place;    // where its own set lives (not for the root)
    uint32_t entryCount = 0;
    bool isRoot = false;
    std::vector<Extent> extents;
    uint64_t bytes = 0;
    // Where EntrySector's last walk ended: the extent and the clusters before it.
    mutable size_t hintExtent = 0;
    mutable uint64_t hintBase = 0;
  };
  // One per file with open handles: the contents as the handles see them.
  struct OpenFile {
    Node node;                    // set place and record (sizes, clusters) as now
    std::vector<Extent> extents;  // the clusters in file order
    uint32_t handles = 0;
    bool detached = false;      // removed while open: no set, clusters freed at last close
    bool setDirty = false;      // the record changed since the set was written
    bool touched = false;       // contents changed: the next set write takes the time now
    bool replacing = false;     // private to one kOpenReplace handle, no set yet
    uint32_t targetFolder = 0;  // kOpenReplace: where the set goes at close, and its name
    std::u16string targetName;
  };

  Volume(SectorDevice& device, const Geometry& g, const MountOptions& options);
  Result Load();
  Result Writable() const;

  // Folders.
  Result FolderOf(uint32_t firstCluster, Folder** folder);
  void Remember(const Node& node);
  Result LoadFolderExtents(Folder* folder);
  Result EntrySector(const Folder& folder, uint32_t index, uint64_t* sector);
  Result ReadEntries(const Folder& folder, uint32_t index, uint32_t count, uint8_t* out);
  Result WriteEntries(const Folder& folder, uint32_t index, const uint8_t* bytes, uint32_t count);
  // Scans a folder: its sets (into *children when given), and the first free run of `want`
  // entries that stays in one sector where it can (*freeIndex, or UINT32_MAX when none).
  Result Scan(Folder* folder, std::vector<Node>* children, uint32_t want, uint32_t* freeIndex,
              uint32_t* endIndex);
  Result FindChild(Folder* folder, const std::u16string& name, Node* node, bool* found);
  Result GrowFolder(Folder* folder);
  Result AddSet(Folder* folder, const Record& record, Place* place, uint32_t* entryCount);
  Result DeleteSet(const Folder& folder, uint32_t index, uint32_t count);
  // Writes the node's set again (a shorter name leaves unused entries behind). A set across two
  // sectors moves to one sector of its folder (node->place changes, and so do the open files' and
  // folders' records of it).
  Result RewriteSet(Node* node);

  // Paths.
  Result SplitParent(std::string_view path, Folder** parent, std::u16string* name);
  Result FolderNode(const Node& node, Folder** folder);

  // Clusters of a stream.
  Result StreamExtents(const Record& record, std::vector<Extent>* extents);
  Result FreeExtents(const std::vector<Extent>& extents);
  Result Extend(Record* record, std::vector<Extent>* extents, uint64_t clusters);
  Result Finish();  // flush + sync
  Result Point();   // flush: an ordering point inside an operation
  void ArmDirtyFlag();
  // After a failed write the device and memory differ: the volume turns read-only. EIO.
  Result WriteFailed(const char* words);

  OpenFile* OpenAt(const Place& place);
  Result OpenNode(const Node& node, uint32_t flags, std::unique_ptr<File>* file);
  Result CloseState(OpenFile* state, bool keep);
  Result FlushState(OpenFile* state);

  SectorDevice& device_;
  Geometry g_;
  MountOptions options_;
  bool readOnly_ = false;
  MetaCache cache_;
  ClusterMap clusters_;
  UpcaseTable upcase_;
  std::string label_;
  std::unordered_map<uint32_t, Folder> folders_;
  std::list<OpenFile> open_;
  bool foundDirty_ = false;        // the volume was marked dirty when mounted
  bool markedDirty_ = false;       // this engine marked it dirty and has not committed since
  std::vector<uint32_t> orphans_;  // the last Scan's secondary entries without a primary
  uint64_t scanFree_ = 0;          // the last Scan's unused entries
  int32_t hashFilter_ = -1;        // during a lookup: the name hash Scan decodes sets for, else -1
  static constexpr uint32_t kScanSectors = 64;  // a folder scan reads up to this many at once
  SecureBuffer scanBuffer_;
  std::vector<uint8_t> setBuffer_;  // Scan's copy of the set it decodes
};

// An open file. Destroying one that was neither closed nor abandoned abandons it.
class File {
 public:
  ~File();
  // Up to `length` bytes at `offset`; *done = bytes read (0 at or past the end). Bytes past the
  // valid data length read as zeros.
  Result Read(uint64_t offset, void* buffer, size_t length, size_t* done);
  // Grows the file as needed; a gap reads as zeros. ENOSPC when the room ends (bytes written
  // before stay), EFBIG past the largest file.
  Result Write(uint64_t offset, const void* buffer, size_t length);
  // Growing claims clusters and writes the new bytes as zeros (the valid data length follows);
  // shrinking writes the set first and frees the clusters past the end afterwards.
  Result SetSize(uint64_t size);
  uint64_t size() const;
  uint64_t id() const;
  Result Flush();
  Result Close();
  Result Abandon();

 private:
  friend class Volume;
  File(Volume* volume, Volume::OpenFile* state, bool canWrite)
      : v_(volume), s_(state), canWrite_(canWrite) {}
  Result Data(uint64_t offset, uint8_t* buffer, size_t length, bool writing);
  Result ZeroFrom(uint64_t from, uint64_t to);  // writes zeros over [from, to)
  Volume* v_;
  Volume::OpenFile* s_;
  bool canWrite_;
  bool closed_ = false;
};

}  // namespace exfat
