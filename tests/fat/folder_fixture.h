// SPDX-License-Identifier: GPL-3.0-or-later
// A small FAT12 volume in memory whose fixed root area a test fills slot by slot.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fat/dir_entry.h"
#include "fat/mount.h"
#include "tests/fat/synthetic_volume.h"
#include "volume/plain_device.h"
#include "tests/fat/test_partition.h"

// A short entry: `name11` is the 11 stored name bytes.
inline std::vector<uint8_t> ShortSlot(const char* name11, uint8_t attributes = 0,
                                      uint32_t cluster = 0, uint32_t size = 0,
                                      uint8_t caseFlags = 0) {
  std::vector<uint8_t> s(32, 0);
  std::memcpy(s.data(), name11, 11);
  s[kEntryAttributes] = attributes;
  s[kEntryCaseFlags] = caseFlags;
  Store16(&s[kEntryClusterHigh], static_cast<uint16_t>(cluster >> 16));
  Store16(&s[kEntryClusterLow], static_cast<uint16_t>(cluster));
  Store32(&s[kEntrySize], size);
  return s;
}

// The long-name slots of `name` for a short entry with checksum `sum`, in disk order.
inline std::vector<std::vector<uint8_t>> LongSlots(const std::u16string& name, uint8_t sum) {
  static constexpr uint8_t kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  size_t count = (name.size() + 12) / 13;
  std::vector<std::vector<uint8_t>> slots;
  for (size_t n = count; n >= 1; --n) {
    std::vector<uint8_t> s(32, 0);
    s[0] = static_cast<uint8_t>(n | (n == count ? 0x40 : 0));
    for (size_t i = 0; i < 13; ++i) {
      size_t index = 13 * (n - 1) + i;
      uint16_t unit = index < name.size() ? name[index] : index == name.size() ? 0 : 0xFFFF;
      Store16(&s[kOffsets[i]], unit);
    }
    s[kEntryAttributes] = kAttrLongName;
    s[13] = sum;
    slots.push_back(s);
  }
  return slots;
}

class RootFolder {
 public:
  explicit RootFolder(int bits = 12, uint32_t clusters = 1000, uint8_t spc = 1) {
    Geometry g;
    g.bits = bits;
    g.clusters = clusters;
    g.sectorsPerCluster = spc;
    if (bits == 32) g.reserved = 32;
    memory = std::make_unique<MemoryDevice>(std::vector<uint8_t>(size_t{g.totalSectors()} * 512));
    FormatSynthetic(memory.get(), g);
    partition = MountTestPartition(memory.get(), 8);
  }
  ~RootFolder() { UnmountPartition(partition); }

  // Writes a slot at index `i` of the fixed root area.
  void Put(uint32_t i, const std::vector<uint8_t>& slot) {
    CacheWrite(partition->cache, slot.data(), partition->rootDirStart + i / 16, (i % 16) * 32, 32);
  }
  // Writes a long name and its short entry from index `i`; returns the index after them.
  uint32_t PutNamed(uint32_t i, const std::u16string& name, const char* name11,
                    uint8_t attributes = 0, uint32_t cluster = 0, uint32_t size = 0) {
    std::vector<uint8_t> shortSlot = ShortSlot(name11, attributes, cluster, size);
    for (const auto& s : LongSlots(name, ShortNameChecksum(shortSlot.data()))) Put(i++, s);
    Put(i++, shortSlot);
    return i;
  }
  // Names of the live entries of a folder in order.
  std::vector<std::string> Names(uint32_t folder = 0) {
    std::vector<std::string> names;
    FatDirEntry e;
    for (bool more = DirFirstEntry(partition, &e, folder); more;
         more = DirNextEntry(partition, &e)) {
      names.push_back(e.name);
    }
    return names;
  }

  std::unique_ptr<MemoryDevice> memory;
  FatPartition* partition;
};
