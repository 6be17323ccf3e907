// SPDX-License-Identifier: GPL-3.0-or-later
#include "fat/dir_entry.h"

#include <algorithm>
#include <cstring>

#include "fat/allocation_table.h"
#include "fat/folder_index.h"
#include "fat/le_bytes.h"

namespace {

constexpr uint32_t kSlotsPerSector = kSectorSize / 32;
constexpr uint32_t kMaxLongSlots = 20;

uint32_t RootAreaSectors(const FatPartition* p) { return p->firstDataSector - p->rootDirStart; }

bool ReadSlot(FatPartition* p, const DirPos& pos, uint8_t* slot) {
  return CacheRead(p->cache, slot, SlotSector(p, pos), static_cast<uint32_t>(pos.slot) * 32, 32);
}

// The folder a walk starts in: 0 names the root; other clusters must be data clusters.
bool FolderStart(const FatPartition* p, uint32_t folderCluster, uint32_t* start) {
  uint32_t c = folderCluster == 0 ? p->rootCluster : folderCluster;
  if (c != 0 && !IsDataCluster(p, c)) return false;
  if (c == 0 && p->fatType == kFat32) return false;
  *start = c;
  return true;
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

void MakeRootEntry(const FatPartition* p, FatDirEntry* entry) {
  std::memset(entry->raw, 0, sizeof entry->raw);
  std::memset(entry->raw, ' ', 11);
  entry->raw[0] = '.';
  entry->raw[kEntryAttributes] = kAttrFolder;
  Store16(entry->raw + kEntryClusterHigh, static_cast<uint16_t>(p->rootCluster >> 16));
  Store16(entry->raw + kEntryClusterLow, static_cast<uint16_t>(p->rootCluster));
  entry->setStart = entry->shortPos = DirPos{0, 0, 0};
  std::memset(entry->name, 0, sizeof entry->name);
  entry->name[0] = '.';
  entry->hops = 0;
  entry->readFailed = false;
}

void SetName(FatDirEntry* entry, const std::string& text) {
  size_t n = std::min(text.size(), sizeof entry->name - 1);
  std::memcpy(entry->name, text.data(), n);
  std::memset(entry->name + n, 0, sizeof entry->name - n);
}

}  // namespace

uint32_t SlotSector(const FatPartition* p, const DirPos& pos) {
  return ClusterFirstSector(p, pos.cluster) + pos.sector;
}

bool AdvanceDirPos(FatPartition* p, DirPos* pos, uint32_t* hops, bool extend, bool* readFailed) {
  if (++pos->slot < static_cast<int32_t>(kSlotsPerSector)) return true;
  pos->slot = 0;
  ++pos->sector;
  if (pos->cluster == 0) return pos->sector < RootAreaSectors(p);
  if (pos->sector < p->sectorsPerCluster) return true;
  if (++*hops > p->clusterCount) return false;
  uint32_t next;
  if (!FatGetChecked(p, pos->cluster, &next)) {
    if (readFailed != nullptr) *readFailed = true;
    return false;
  }
  if (!IsDataCluster(p, next)) {
    if (!extend) return false;
    next = FatExtendChain(p, pos->cluster);
    if (next == 0) return false;
  }
  pos->cluster = next;
  pos->sector = 0;
  return true;
}

bool DirFirstEntry(FatPartition* p, FatDirEntry* entry, uint32_t folderCluster,
                   SlotObserver* observer) {
  uint32_t start;
  entry->hops = 0;
  entry->readFailed = false;
  if (!FolderStart(p, folderCluster, &start)) return false;
  entry->setStart = entry->shortPos = DirPos{start, 0, -1};
  return DirNextEntry(p, entry, observer);
}

bool DirNextEntry(FatPartition* p, FatDirEntry* entry, SlotObserver* observer) {
  DirPos pos = entry->shortPos;
  uint16_t units[kMaxLongSlots * 13];
  bool assembling = false;
  uint8_t expectedSum = 0;
  uint32_t lastSlot = 0;
  DirPos longStart{};
  uint8_t slot[32];
  entry->readFailed = false;
  for (;;) {
    if (!AdvanceDirPos(p, &pos, &entry->hops, false, &entry->readFailed)) return false;
    if (!ReadSlot(p, pos, slot)) {
      entry->readFailed = true;
      return false;
    }
    if (observer != nullptr) observer->Slot(pos, slot);
    if (slot[kEntryAttributes] == kAttrLongName) {
      uint32_t n = slot[0] & 0x3F;
      if ((slot[0] & 0x80) || n == 0 || n > kMaxLongSlots) {
        assembling = false;
      } else if (slot[0] & 0x40) {
        assembling = true;
        longStart = pos;
        expectedSum = slot[13];
        std::fill(std::begin(units), std::end(units), 0);
      } else if (!assembling || slot[13] != expectedSum || n + 1 != lastSlot) {
        assembling = false;
      }
      if (assembling) {
        static constexpr uint8_t kCharOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
        for (uint32_t i = 0; i < 13; ++i) {
          uint32_t index = 13 * (n - 1) + i;
          if (index < kMaxNameUnits) units[index] = Load16(slot + kCharOffsets[i]);
        }
        lastSlot = n;
      }
      continue;
    }
    if (slot[kEntryAttributes] & kAttrVolumeLabel) continue;
    if (slot[0] == 0x00) return false;
    // 0xE5 marks a deleted entry; 0x05 is a live name whose first byte is 0xE5 (kept apart
    // from the deleted mark on disk), so it is not skipped with the other bytes up to 0x20.
    if (slot[0] == 0xE5 || (slot[0] <= 0x20 && slot[0] != 0x05)) continue;
    std::string longName;
    if (assembling && lastSlot == 1 && ShortNameChecksum(slot) == expectedSum) {
      units[kMaxNameUnits] = 0;
      longName = Utf16ToUtf8(units, kMaxNameUnits);
    }
    if (!longName.empty()) {
      SetName(entry, longName);
      entry->setStart = longStart;
    } else {
      SetName(entry, ShortNameDisplay(slot));
      entry->setStart = pos;
    }
    entry->shortPos = pos;
    std::memcpy(entry->raw, slot, 32);
    return true;
  }
}

uint32_t EntryFirstCluster(const FatDirEntry* entry) {
  return (uint32_t{Load16(entry->raw + kEntryClusterHigh)} << 16) |
         Load16(entry->raw + kEntryClusterLow);
}

namespace {

// Base and extension of an 8.3 name as byte ranges: [0, baseLength) and [8, 8 + extLength).
void ShortNameParts(const uint8_t* raw, size_t* baseLength, size_t* extLength) {
  *baseLength = 0;
  while (*baseLength < 8 && raw[*baseLength] != ' ') ++*baseLength;
  *extLength = 0;
  while (*extLength < 3 && raw[8 + *extLength] != ' ') ++*extLength;
}

}  // namespace

std::string ShortNameText(const uint8_t* raw) {
  if (raw[0] == 0xE5) return "";
  if (raw[0] == '.') return raw[1] == '.' ? ".." : ".";
  size_t base, ext;
  ShortNameParts(raw, &base, &ext);
  std::string text(reinterpret_cast<const char*>(raw), base);
  if (raw[8] != ' ') {
    text.push_back('.');
    text.append(reinterpret_cast<const char*>(raw + 8), ext);
  }
  return text;
}

std::string ShortNameDisplay(const uint8_t* raw) {
  if (raw[0] == 0xE5 || raw[0] == '.') return ShortNameText(raw);
  size_t base, ext;
  ShortNameParts(raw, &base, &ext);
  uint8_t stored[8];
  std::memcpy(stored, raw, 8);
  if (stored[0] == 0x05) stored[0] = 0xE5;  // the stored form of a leading 0xE5
  std::string text = Cp850ToUtf8(stored, base, raw[kEntryCaseFlags] & kCaseLowerBase);
  if (raw[8] != ' ') {
    text.push_back('.');
    text += Cp850ToUtf8(raw + 8, ext, raw[kEntryCaseFlags] & kCaseLowerExtension);
  }
  return text;
}

uint8_t ShortNameChecksum(const uint8_t* raw) {
  uint8_t sum = 0;
  for (int i = 0; i < 11; ++i) {
    sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + raw[i]);
  }
  return sum;
}

bool EqualIgnoringAsciiCase(const char* a, size_t aLength, const char* b, size_t bLength) {
  if (aLength != bLength) return false;
  for (size_t i = 0; i < aLength; ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

FolderSearch FindInFolder(FatPartition* p, uint32_t folderCluster, const char* name, size_t length,
                          bool folderOnly, FatDirEntry* entry) {
  if (FolderIndex* index = UseFolderIndex(p, folderCluster)) {
    FolderSearch result;
    if (IndexFind(p, index, name, length, folderOnly, entry, &result)) return result;
  }
  FatDirEntry candidate;
  bool haveFolded = false;  // *entry holds the first match that ignores case
  bool more = DirFirstEntry(p, &candidate, folderCluster);
  for (; more; more = DirNextEntry(p, &candidate)) {
    if (folderOnly && !(candidate.raw[kEntryAttributes] & kAttrFolder)) continue;
    size_t nameLength = std::strlen(candidate.name);
    std::string shortName = ShortNameText(candidate.raw);
    bool exact = (nameLength == length && std::memcmp(candidate.name, name, length) == 0) ||
                 (shortName.size() == length && std::memcmp(shortName.data(), name, length) == 0);
    if (exact) {
      *entry = candidate;
      return FolderSearch::kFound;
    }
    if (!haveFolded && (EqualIgnoringAsciiCase(candidate.name, nameLength, name, length) ||
                        EqualIgnoringAsciiCase(shortName.data(), shortName.size(), name, length))) {
      *entry = candidate;
      haveFolded = true;
    }
  }
  // A folder that could not be read to its end may hold an exact match further on.
  if (candidate.readFailed) {
    entry->readFailed = true;
    return FolderSearch::kReadFailed;
  }
  return haveFolded ? FolderSearch::kFound : FolderSearch::kMissing;
}

bool LookupPath(FatPartition* p, FatDirEntry* entry, const char* path, const char* end) {
  const char* stop = end != nullptr ? end : path + std::strlen(path);
  const char* s = path;
  uint32_t folder = p->currentDir;
  entry->readFailed = false;
  if (*s == '/') {
    folder = p->rootCluster;
    while (s < stop && *s == '/') ++s;
    if (s >= stop) {
      MakeRootEntry(p, entry);
      return true;
    }
  }
  if (folder == p->rootCluster && std::strcmp(s, ".") == 0) {
    MakeRootEntry(p, entry);
    return true;
  }
  for (;;) {
    const char* slash = std::strchr(s, '/');
    size_t length = slash != nullptr ? static_cast<size_t>(slash - s) : std::strlen(s);
    if (length >= kFatNameSize) return false;
    switch (FindInFolder(p, folder, s, length, slash != nullptr, entry)) {
      case FolderSearch::kFound:
        break;
      case FolderSearch::kMissing:
        entry->readFailed = false;
        return false;
      case FolderSearch::kReadFailed:
        entry->readFailed = true;
        return false;
    }
    entry->readFailed = false;
    if (slash == nullptr || slash >= stop) return true;
    folder = EntryFirstCluster(entry);
    s = slash;
    while (s < stop && *s == '/') ++s;
    if (s >= stop || *s == '\0') return true;
  }
}

FolderSearch NameInFolder(FatPartition* p, const char* text, uint32_t folderCluster) {
  size_t length = std::strlen(text);
  if (length >= kFatNameSize) return FolderSearch::kMissing;
  if (FolderIndex* index = UseFolderIndex(p, folderCluster)) {
    return IndexHasExactName(index, text) ? FolderSearch::kFound : FolderSearch::kMissing;
  }
  FatDirEntry entry;
  bool more = DirFirstEntry(p, &entry, folderCluster);
  for (; more; more = DirNextEntry(p, &entry)) {
    if (std::strcmp(entry.name, text) == 0 || ShortNameText(entry.raw) == text) {
      return FolderSearch::kFound;
    }
  }
  return entry.readFailed ? FolderSearch::kReadFailed : FolderSearch::kMissing;
}

bool IsDotOrRoot(const FatDirEntry* entry) { return entry->raw[0] == '.'; }
