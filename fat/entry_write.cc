#include "fat/entry_write.h"

#include <cstring>
#include <string>
#include <vector>

#include "fat/allocation_table.h"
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
// folder chain when it runs out. Fills setStart and shortPos.
bool FindRoom(FatPartition* p, FatDirEntry* entry, uint32_t folder, uint32_t needed) {
  DirPos pos{folder, 0, 0};
  DirPos runStart = pos;
  uint32_t remaining = needed;
  uint32_t hops = 0;
  uint8_t slot[32];
  for (;;) {
    if (!ReadSlot(p, pos, slot)) return false;
    if (slot[0] == 0x00) {
      if (remaining == needed) runStart = pos;
      --remaining;
      entry->setStart = runStart;
      // The set runs on past the end marker; the slot after it becomes the new end marker.
      static constexpr uint8_t kZero[32] = {};
      for (uint32_t i = 0; i <= remaining; ++i) {
        entry->shortPos = pos;
        if (!AdvanceDirPos(p, &pos, &hops, true)) return false;
        if (!WriteSlot(p, pos, kZero)) return false;
      }
      return true;
    }
    if (slot[0] == 0xE5) {
      if (remaining == needed) runStart = pos;
      if (--remaining == 0) {
        entry->setStart = runStart;
        entry->shortPos = pos;
        return true;
      }
    } else {
      remaining = needed;
    }
    if (!AdvanceDirPos(p, &pos, &hops, true)) return false;
  }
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

bool MakeShortAlias(FatPartition* p, const char* name, uint32_t folderCluster, uint8_t alias[11]) {
  const char* dot = std::strrchr(name, '.');
  const char* stop = dot != nullptr ? dot : name + std::strlen(name);
  std::string base;
  for (const char* c = name; c < stop && base.size() < 6; ++c) {
    if (IsAsciiAlnum(*c)) base.push_back(AsciiUpper(*c));
  }
  base.resize(8, '_');
  std::string extension;
  if (dot != nullptr) {
    for (const char* c = dot + 1; *c != '\0' && extension.size() < 3; ++c) {
      if (IsAsciiAlnum(*c)) extension.push_back(AsciiUpper(*c));
    }
  }
  base[5] = '~';
  for (int n = 1; n < 100; ++n) {
    base[6] = static_cast<char>('0' + (n / 10) % 10);
    base[7] = static_cast<char>('0' + n % 10);
    std::string text = extension.empty() ? base : base + "." + extension;
    if (NameInFolder(p, text.c_str(), folderCluster)) continue;
    std::memset(alias, ' ', 11);
    std::memcpy(alias, base.data(), 8);
    std::memcpy(alias + 8, extension.data(), extension.size());
    return true;
  }
  return false;
}

bool AddEntry(FatPartition* p, FatDirEntry* entry, uint32_t folderCluster) {
  entry->name[kFatNameSize - 1] = '\0';
  TrimName(entry->name);
  if (!ValidNewName(entry->name)) return false;
  uint32_t folder = folderCluster == 0 ? p->rootCluster : folderCluster;
  if (folder != 0 && !IsDataCluster(p, folder)) return false;
  if (NameInFolder(p, entry->name, folder)) return false;

  std::vector<uint16_t> units;
  uint32_t slots = 1;
  std::memset(entry->raw, ' ', 11);
  if (std::strcmp(entry->name, ".") == 0 || std::strcmp(entry->name, "..") == 0) {
    std::memcpy(entry->raw, entry->name, std::strlen(entry->name));
  } else {
    Utf8ToUtf16(entry->name, &units);
    slots = static_cast<uint32_t>((units.size() + 12) / 13 + 1);
    if (!MakeShortAlias(p, entry->name, folder, entry->raw)) return false;
  }
  entry->raw[kEntryCaseFlags] = 0;
  uint8_t checksum = ShortNameChecksum(entry->raw);
  if (!FindRoom(p, entry, folder, slots)) return false;

  DirPos pos = entry->setStart;
  uint32_t hops = 0;
  uint8_t slot[32];
  for (uint32_t k = slots; k >= 1; --k) {
    if (k >= 2) {
      FillLongSlot(slot, k, slots, units, checksum);
    } else {
      std::memcpy(slot, entry->raw, 32);
    }
    if (!WriteSlot(p, pos, slot)) return false;
    if (k > 1 && !AdvanceDirPos(p, &pos, &hops, false)) return false;
  }
  return true;
}

bool RemoveEntry(FatPartition* p, const FatDirEntry* entry) {
  DirPos pos = entry->setStart;
  uint32_t hops = 0;
  uint8_t slot[32];
  for (;;) {
    if (!ReadSlot(p, pos, slot)) return false;
    slot[0] = 0xE5;
    if (!WriteSlot(p, pos, slot)) return false;
    if (SamePos(pos, entry->shortPos)) return true;
    if (!AdvanceDirPos(p, &pos, &hops, false)) return false;
  }
}
