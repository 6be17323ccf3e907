// SPDX-License-Identifier: GPL-3.0-or-later
#include "fat/entry_write.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "fat/allocation_table.h"
#include "fat/folder_index.h"
#include "fat/le_bytes.h"

namespace {

bool IsAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool SamePos(const DirPos& a, const DirPos& b) {
  return a.cluster == b.cluster && a.sector == b.sector && a.slot == b.slot;
}

// Removes trailing, then leading spaces, and zeroes the rest of the field.
void TrimName(char* name) {
  size_t length = std::strlen(name);
  while (length > 1 && name[length - 1] == ' ') --length;
  size_t lead = 0;
  while (lead < length && name[lead] == ' ') ++lead;
  std::memmove(name, name + lead, length - lead);
  std::memset(name + (length - lead), 0, kFatNameSize - (length - lead));
}

bool WriteSlot(FatPartition* p, const DirPos& pos, const uint8_t* slot) {
  return CacheWrite(p->cache, slot, SlotSector(p, pos), static_cast<uint32_t>(pos.slot) * 32, 32);
}

bool ReadSlot(FatPartition* p, const DirPos& pos, uint8_t* slot) {
  return CacheRead(p->cache, slot, SlotSector(p, pos), static_cast<uint32_t>(pos.slot) * 32, 32);
}

// Finds `needed` consecutive free slots (deleted ones or past the end marker), extending the
// folder chain when it runs out, walking from `start` (the folder's first slot, or where its
// index says the first fitting run begins). Fills setStart and shortPos. 0, or kFatNoSpace (no
// room, no cluster to extend with) or kFatIoError (a slot or table sector could not be read or
// written).
FatError FindRoom(FatPartition* p, FatDirEntry* entry, const DirPos& start, uint32_t needed) {
  DirPos pos = start;
  DirPos runStart = pos;
  uint32_t remaining = needed;
  uint32_t hops = 0;
  bool readFailed = false;
  uint8_t slot[32];
  auto advanceFailure = [&]() { return readFailed ? kFatIoError : kFatNoSpace; };
  for (;;) {
    if (!ReadSlot(p, pos, slot)) return kFatIoError;
    if (slot[0] == 0x00) {
      if (remaining == needed) runStart = pos;
      --remaining;
      entry->setStart = runStart;
      // The set runs on past the end marker; the slot after it becomes the new end marker.
      static constexpr uint8_t kZero[32] = {};
      for (uint32_t i = 0; i <= remaining; ++i) {
        entry->shortPos = pos;
        if (!AdvanceDirPos(p, &pos, &hops, true, &readFailed)) return advanceFailure();
        if (!WriteSlot(p, pos, kZero)) return kFatIoError;
      }
      return 0;
    }
    if (slot[0] == 0xE5) {
      if (remaining == needed) runStart = pos;
      if (--remaining == 0) {
        entry->setStart = runStart;
        entry->shortPos = pos;
        return 0;
      }
    } else {
      remaining = needed;
    }
    if (!AdvanceDirPos(p, &pos, &hops, true, &readFailed)) return advanceFailure();
  }
}

std::string AsciiUpperText(const char* text, size_t length) {
  std::string out(text, length);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

// One walk over the folder: the names an alias must not repeat (every stored 8.3 name, and every
// long name short enough to look like one, upper-cased), and whether `name` is there already,
// ignoring ASCII case (an entry at `skip`, when given, aside). 0, or kFatIoError when the folder
// could not be read to its end.
FatError CollectNames(FatPartition* p, uint32_t folder, const char* name, const DirPos* skip,
                      std::unordered_set<std::string>* taken, bool* nameExists) {
  size_t length = std::strlen(name);
  *nameExists = false;
  FatDirEntry e;
  bool more = DirFirstEntry(p, &e, folder);
  for (; more; more = DirNextEntry(p, &e)) {
    std::string shortName = ShortNameText(e.raw);
    size_t nameLength = std::strlen(e.name);
    const bool skipped = skip != nullptr && SamePos(e.shortPos, *skip);
    if (!skipped && (EqualIgnoringAsciiCase(e.name, nameLength, name, length) ||
                     EqualIgnoringAsciiCase(shortName.data(), shortName.size(), name, length))) {
      *nameExists = true;
    }
    taken->insert(AsciiUpperText(shortName.data(), shortName.size()));
    if (nameLength <= 12) taken->insert(AsciiUpperText(e.name, nameLength));
  }
  return e.readFailed ? kFatIoError : 0;
}

// The parts of an alias: up to six letters and digits of the name before its last dot, padded
// with '_' to eight, and up to three of the extension.
struct AliasForm {
  std::string base;
  std::string extension;
  std::string Key() const { return base + "." + extension; }
};

AliasForm AliasFormOf(const char* name) {
  AliasForm form;
  const char* dot = std::strrchr(name, '.');
  const char* stop = dot != nullptr ? dot : name + std::strlen(name);
  for (const char* c = name; c < stop && form.base.size() < 6; ++c) {
    if (IsAsciiAlnum(*c)) form.base.push_back(AsciiUpper(*c));
  }
  form.base.resize(8, '_');
  if (dot != nullptr) {
    for (const char* c = dot + 1; *c != '\0' && form.extension.size() < 3; ++c) {
      if (IsAsciiAlnum(*c)) form.extension.push_back(AsciiUpper(*c));
    }
  }
  return form;
}

// The alias with the lowest number from `first` on that `taken` does not hold, and its number.
template <typename Taken>
bool PickAliasFrom(const AliasForm& form, uint32_t first, const Taken& taken, uint8_t alias[11],
                   uint32_t* number) {
  // ~01 to ~99 after five characters of the name, then ever longer tails that leave less of
  // it: ~100 to ~999 after four, and so on up to ~999999 after one. That is more aliases than a
  // folder can hold entries.
  for (uint32_t n = std::max<uint32_t>(first, 1); n <= 999999; ++n) {
    std::string tail = std::to_string(n);
    if (tail.size() < 2) tail.insert(tail.begin(), '0');
    tail.insert(tail.begin(), '~');
    std::string stem = form.base.substr(0, 8 - tail.size()) + tail;
    std::string text = form.extension.empty() ? stem : stem + "." + form.extension;
    if (taken(text)) continue;
    std::memset(alias, ' ', 11);
    std::memcpy(alias, stem.data(), 8);
    std::memcpy(alias + 8, form.extension.data(), form.extension.size());
    *number = n;
    return true;
  }
  return false;
}

void FillLongSlot(uint8_t* slot, uint32_t k, uint32_t total, const std::vector<uint16_t>& units,
                  uint8_t checksum) {
  static constexpr uint8_t kCharOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  std::memset(slot, 0, 32);
  slot[0] = static_cast<uint8_t>((k - 1) | (k == total ? 0x40 : 0));
  for (uint32_t i = 0; i < 13; ++i) {
    size_t index = 13 * (k - 2) + i;
    uint16_t unit = index < units.size() ? units[index] : index == units.size() ? 0x0000 : 0xFFFF;
    Store16(slot + kCharOffsets[i], unit);
  }
  slot[kEntryAttributes] = kAttrLongName;
  slot[13] = checksum;
}

}  // namespace

bool PickShortAlias(const char* name, const std::unordered_set<std::string>& taken,
                    uint8_t alias[11]) {
  uint32_t number;
  return PickAliasFrom(
      AliasFormOf(name), 1, [&](const std::string& text) { return taken.count(text) != 0; }, alias,
      &number);
}

FatError NewNameError(const char* name) {
  char trimmed[kFatNameSize];
  std::strncpy(trimmed, name, kFatNameSize - 1);
  trimmed[kFatNameSize - 1] = '\0';
  TrimName(trimmed);
  // "." and ".." belong to the entries make-folder writes itself; as names of their own they
  // would hide the entry from every listing.
  if (std::strcmp(trimmed, ".") == 0 || std::strcmp(trimmed, "..") == 0) return kFatBadPath;
  // The name as asked for: with an outer space (which ValidNewName refuses), the entry would
  // hold the trimmed name, another one.
  return ValidNewName(name) ? 0 : kFatBadName;
}

FatError AddEntry(FatPartition* p, FatDirEntry* entry, uint32_t folderCluster,
                  const FatDirEntry* renamed) {
  static constexpr DirPos kNotPlaced{0, 0, -1};
  entry->setStart = entry->shortPos = kNotPlaced;
  entry->name[kFatNameSize - 1] = '\0';
  TrimName(entry->name);
  if (FatError refused = NewNameError(entry->name)) return refused;
  uint32_t folder = folderCluster == 0 ? p->rootCluster : folderCluster;
  if (folder != 0 && !IsDataCluster(p, folder)) return kFatIoError;
  const DirPos* skip = renamed != nullptr ? &renamed->shortPos : nullptr;
  std::vector<uint16_t> units;
  Utf8ToUtf16(entry->name, &units);
  uint32_t slots = static_cast<uint32_t>((units.size() + 12) / 13 + 1);
  const AliasForm form = AliasFormOf(entry->name);
  uint32_t aliasNumber = 0;
  // The folder's index answers without a walk where it can; otherwise one walk collects the
  // names and the room is looked for from the first slot.
  FolderIndex* index = UseFolderIndex(p, folder);
  DirPos start{folder, 0, 0};
  if (index != nullptr) {
    if (IndexNameExists(p, index, entry->name, skip)) return kFatExists;
    const bool picked = PickAliasFrom(
        form, IndexFirstAliasNumber(index, form.Key()),
        [&](const std::string& text) { return IndexAliasTaken(index, text); }, entry->raw,
        &aliasNumber);
    if (!picked) return kFatNoSpace;
    start = IndexRoomStart(p, index, slots);
  } else {
    std::unordered_set<std::string> taken;
    bool nameExists;
    if (FatError failed = CollectNames(p, folder, entry->name, skip, &taken, &nameExists))
      return failed;
    if (nameExists) return kFatExists;
    const bool picked = PickAliasFrom(
        form, 1, [&](const std::string& text) { return taken.count(text) != 0; }, entry->raw,
        &aliasNumber);
    if (!picked) return kFatNoSpace;
  }
  entry->raw[kEntryCaseFlags] = 0;
  uint8_t checksum = ShortNameChecksum(entry->raw);
  if (FatError failed = FindRoom(p, entry, start, slots)) {
    entry->setStart = entry->shortPos = kNotPlaced;
    DropFolderIndexOfCluster(p, folder);  // the folder may have grown, or a write failed
    return failed;
  }

  DirPos pos = entry->setStart;
  uint32_t hops = 0;
  uint8_t slot[32];
  for (uint32_t k = slots; k >= 1; --k) {
    if (k >= 2) {
      FillLongSlot(slot, k, slots, units, checksum);
    } else {
      std::memcpy(slot, entry->raw, 32);
    }
    if (!WriteSlot(p, pos, slot) || (k > 1 && !AdvanceDirPos(p, &pos, &hops, false))) {
      DropFolderIndexOfCluster(p, folder);
      return kFatIoError;
    }
  }
  if (index != nullptr) IndexNoteAliasNumber(index, form.Key(), aliasNumber);
  IndexNoteAdded(p, folder, entry);
  return 0;
}

bool RenameSetInPlace(FatPartition* p, const FatDirEntry* entry, const char* name) {
  if (entry->shortPos.slot < 0 || NewNameError(name) != 0) return false;
  const uint32_t sector = SlotSector(p, entry->shortPos);
  if (SamePos(entry->setStart, entry->shortPos)) {
    uint8_t raw[32];
    std::memcpy(raw, entry->raw, 32);
    constexpr uint8_t kBoth = kCaseLowerBase | kCaseLowerExtension;
    for (uint8_t flags : {uint8_t{0}, kCaseLowerBase, kCaseLowerExtension, kBoth}) {
      raw[kEntryCaseFlags] = static_cast<uint8_t>(
          (entry->raw[kEntryCaseFlags] & ~(kCaseLowerBase | kCaseLowerExtension)) | flags);
      if (ShortNameDisplay(raw) != name) continue;
      if (!CacheWrite(p->cache, raw + kEntryCaseFlags, sector,
                      static_cast<uint32_t>(entry->shortPos.slot) * 32 + kEntryCaseFlags, 1)) {
        DropFolderIndexAt(p, entry->shortPos);
        return false;
      }
      IndexNoteRenamed(p, entry, name, raw);
      return true;
    }
    return false;
  }
  if (SlotSector(p, entry->setStart) != sector) return false;
  std::vector<uint16_t> units;
  if (!Utf8ToUtf16(name, &units)) return false;
  const uint32_t slots = static_cast<uint32_t>((units.size() + 12) / 13 + 1);
  if (entry->setStart.cluster != entry->shortPos.cluster ||
      entry->setStart.sector != entry->shortPos.sector ||
      static_cast<uint32_t>(entry->shortPos.slot - entry->setStart.slot) + 1 != slots) {
    return false;
  }
  const uint8_t checksum = ShortNameChecksum(entry->raw);
  DirPos pos = entry->setStart;
  uint8_t slot[32];
  for (uint32_t k = slots; k >= 2; --k, ++pos.slot) {
    FillLongSlot(slot, k, slots, units, checksum);
    if (!WriteSlot(p, pos, slot)) {
      DropFolderIndexAt(p, entry->shortPos);
      return false;
    }
  }
  IndexNoteRenamed(p, entry, name, entry->raw);
  return true;
}

bool RemoveEntry(FatPartition* p, const FatDirEntry* entry) {
  if (entry->shortPos.slot < 0) return true;
  DirPos pos = entry->setStart;
  uint32_t hops = 0;
  uint8_t slot[32];
  for (;;) {
    if (!ReadSlot(p, pos, slot)) break;
    slot[0] = 0xE5;
    if (!WriteSlot(p, pos, slot)) break;
    if (SamePos(pos, entry->shortPos)) {
      IndexNoteRemoved(p, entry);
      return true;
    }
    if (!AdvanceDirPos(p, &pos, &hops, false)) break;
  }
  DropFolderIndexAt(p, entry->shortPos);
  return false;
}
