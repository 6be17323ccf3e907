// SPDX-License-Identifier: GPL-3.0-or-later
// Reading folders: short entries, long-name slots, entry walks and path lookup.
#pragma once
#include <cstdint>
#include <string>

#include "fat/le_bytes.h"
#include "fat/name_text.h"
#include "fat/partition.h"

// Short-entry fields by byte offset.
constexpr uint32_t kEntryAttributes = 11;
constexpr uint32_t kEntryCaseFlags = 12;
constexpr uint32_t kEntryCreateTenths = 13;
constexpr uint32_t kEntryCreateTime = 14;
constexpr uint32_t kEntryCreateDate = 16;
constexpr uint32_t kEntryAccessDate = 18;
constexpr uint32_t kEntryClusterHigh = 20;
constexpr uint32_t kEntryWriteTime = 22;
constexpr uint32_t kEntryWriteDate = 24;
constexpr uint32_t kEntryClusterLow = 26;
constexpr uint32_t kEntrySize = 28;

constexpr uint8_t kAttrReadOnly = 0x01;
constexpr uint8_t kAttrVolumeLabel = 0x08;
constexpr uint8_t kAttrFolder = 0x10;
constexpr uint8_t kAttrLongName = 0x0F;
constexpr uint8_t kCaseLowerBase = 0x08;
constexpr uint8_t kCaseLowerExtension = 0x10;
// A bit of byte 12 outside the two lower-case flags, set on the source entry of a rename before
// another entry takes its chain and never on a live entry otherwise: when an interruption leaves
// both on one chain, the repair at the next open for changes drops the marked one
// (fat/chain_repair.h). Systems that read only the lower-case flags do not see it.
constexpr uint8_t kCaseRenameSource = 0x80;

// A 32-byte slot of a folder: cluster of the folder's chain (0 = fixed FAT12/16 root area),
// sector within that cluster or area, slot 0..15 within the sector (-1 before a walk starts).
struct DirPos {
  uint32_t cluster;
  uint32_t sector;
  int32_t slot;
};

struct FatDirEntry {
  uint8_t raw[32];          // the short entry
  DirPos setStart;          // first slot of the entry set (first long-name slot or the short entry)
  DirPos shortPos;          // the short entry
  char name[kFatNameSize];  // long name, or the short name as Windows shows it, UTF-8
  uint32_t hops;            // clusters followed since the walk began (stops cyclic chains)
  bool readFailed;          // the last walk or lookup stopped at a sector it could not read
};

// Device sector and byte offset of a slot.
uint32_t SlotSector(const FatPartition* partition, const DirPos& pos);
// Moves to the next slot. With `extend`, a folder chain that ends is lengthened by a zeroed
// cluster. false: the folder ends (or cannot be extended, or its chain loops); `*readFailed`
// (when given) is set when it ended because a table sector could not be read.
bool AdvanceDirPos(FatPartition* partition, DirPos* pos, uint32_t* hops, bool extend,
                   bool* readFailed = nullptr);

// Told of every slot a walk reads, in order (the folder index records them as it is built).
class SlotObserver {
 public:
  virtual void Slot(const DirPos& pos, const uint8_t* slot) = 0;

 protected:
  ~SlotObserver() = default;
};

// true with the folder's first live entry; false when it has none. Folder 0 = the root.
// On false, entry->readFailed tells a sector that could not be read from the folder's end.
bool DirFirstEntry(FatPartition* partition, FatDirEntry* entry, uint32_t folderCluster,
                   SlotObserver* observer = nullptr);
// true with the next live entry after entry->shortPos; false at the end of the folder, or with
// entry->readFailed set when a slot or table sector could not be read.
bool DirNextEntry(FatPartition* partition, FatDirEntry* entry, SlotObserver* observer = nullptr);
// The first cluster recorded in a short entry (high word x 65536 + low word).
uint32_t EntryFirstCluster(const FatDirEntry* entry);
// The stored 8.3 name as text ("README.TXT", "." or ".."), bytes as on disk, no case change.
std::string ShortNameText(const uint8_t* raw);
// The 8.3 name as shown: code page 850 to UTF-8, a first byte 0x05 read as 0xE5, lower-case
// flags of byte 12 applied.
std::string ShortNameDisplay(const uint8_t* raw);
// Checksum of the 11 short-name bytes that ties long-name slots to their short entry.
uint8_t ShortNameChecksum(const uint8_t* raw);
// true with the entry that `path` names (the whole path, or up to `end` when given). "/" and
// "." give a made-up root entry. In each folder an entry whose name or stored 8.3 name equals
// the component exactly wins; otherwise the first one that equals it ignoring ASCII case.
// false: nothing has that name, or (entry->readFailed) a folder could not be read.
bool LookupPath(FatPartition* partition, FatDirEntry* entry, const char* path,
                const char* end = nullptr);

enum class FolderSearch { kFound, kMissing, kReadFailed };
// Looks for `length` bytes of `name` in one folder (0 = root), as LookupPath does for one
// component; with `folderOnly`, entries that are not folders do not count. The folder's index
// answers when it has one (fat/folder_index.h); otherwise the folder is walked.
FolderSearch FindInFolder(FatPartition* partition, uint32_t folderCluster, const char* name,
                          size_t length, bool folderOnly, FatDirEntry* entry);
// Whether the folder holds an entry whose name or stored 8.3 name equals `text` exactly.
FolderSearch NameInFolder(FatPartition* partition, const char* text, uint32_t folderCluster);
// ASCII letters compared without case.
bool EqualIgnoringAsciiCase(const char* a, size_t aLength, const char* b, size_t bLength);
// true for the made-up root entry and for "." and ".." entries.
bool IsDotOrRoot(const FatDirEntry* entry);

// Attribute byte and size field of a short entry.
inline uint8_t EntryAttributes(const FatDirEntry* entry) { return entry->raw[kEntryAttributes]; }
inline uint32_t EntrySize(const FatDirEntry* entry) { return Load32(entry->raw + kEntrySize); }
inline bool IsFolder(const FatDirEntry& entry) { return EntryAttributes(&entry) & kAttrFolder; }
