// SPDX-License-Identifier: GPL-3.0-or-later
#include "volume/partition_table.h"

#include <cstring>

#include "volume/crc32.h"

namespace {

constexpr uint32_t kSector = 512;

constexpr uint32_t kMbrStatus = 0;
constexpr uint32_t kMbrType = 4;
constexpr uint32_t kMbrFirst = 8;
constexpr uint32_t kMbrCount = 12;

constexpr uint32_t kGptRevision = 8;
constexpr uint32_t kGptHeaderSize = 12;
constexpr uint32_t kGptHeaderCrc = 16;
constexpr uint32_t kGptThisSector = 24;
constexpr uint32_t kGptEntriesSector = 72;
constexpr uint32_t kGptEntryCountField = 80;
constexpr uint32_t kGptEntrySizeField = 84;
constexpr uint32_t kGptEntriesCrc = 88;
constexpr uint32_t kGptMinHeaderSize = 92;

constexpr uint32_t kGptEntryFirst = 32;
constexpr uint32_t kGptEntryLast = 40;
constexpr uint32_t kGptEntryName = 56;
constexpr uint32_t kGptEntryNameBytes = 72;
constexpr uint32_t kGptMinEntrySize = 128;
// Far above the 128 entries every partitioning tool writes; keeps a damaged count from making
// the reader allocate and read without end.
constexpr uint32_t kGptMaxEntries = 4096;
constexpr uint32_t kGptMaxEntrySize = 4096;

uint32_t Load32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint64_t Load64(const uint8_t* p) { return uint64_t{Load32(p)} | (uint64_t{Load32(p + 4)} << 32); }

bool IsFatBootSector(const uint8_t* s) {
  const bool jump = s[0] == 0xEB || s[0] == 0xE9;
  return jump && (std::memcmp(s + 54, "FAT", 3) == 0 || std::memcmp(s + 82, "FAT", 3) == 0);
}

bool HasGptEntry(const uint8_t* sector0) {
  for (uint32_t i = 0; i < kMbrEntryCount; ++i) {
    if (sector0[kMbrEntriesOffset + i * kMbrEntryBytes + kMbrType] == kMbrTypeGptProtective)
      return true;
  }
  return false;
}

// Adds the partition when it lies inside the drive; counts it in *outside otherwise.
void Add(PartitionTable* table, DrivePartition partition, uint64_t driveSectors, int* outside) {
  if (partition.sectorCount == 0) return;
  if (partition.firstSector >= driveSectors ||
      partition.sectorCount > driveSectors - partition.firstSector) {
    ++*outside;
    return;
  }
  table->partitions.push_back(std::move(partition));
}

bool ReadMbr(const uint8_t* sector0, uint64_t driveSectors, PartitionTable* table, int* outside) {
  table->scheme = PartitionScheme::kMbr;
  for (uint32_t i = 0; i < kMbrEntryCount; ++i) {
    const uint8_t* entry = sector0 + kMbrEntriesOffset + i * kMbrEntryBytes;
    if (entry[kMbrType] == 0) continue;
    DrivePartition partition;
    partition.number = static_cast<int>(i) + 1;
    partition.firstSector = Load32(entry + kMbrFirst);
    partition.sectorCount = Load32(entry + kMbrCount);
    partition.mbrType = entry[kMbrType];
    Add(table, partition, driveSectors, outside);
  }
  return true;
}

std::string EntryName(const uint8_t* entry) {
  std::string name;
  for (uint32_t i = 0; i + 1 < kGptEntryNameBytes; i += 2) {
    const uint16_t unit = static_cast<uint16_t>(entry[kGptEntryName + i] |
                                                (entry[kGptEntryName + i + 1] << 8));
    if (unit == 0) break;
    name += unit >= 0x20 && unit < 0x7F ? static_cast<char>(unit) : '?';
  }
  return name;
}

bool ReadGpt(const DriveSectorReader& read, uint64_t driveSectors, PartitionTable* table,
             int* outside, std::string* error) {
  table->scheme = PartitionScheme::kGpt;
  uint8_t header[kSector];
  if (driveSectors <= kGptHeaderSector || !read(kGptHeaderSector, header)) {
    *error = "Cannot read the GPT header.";
    return false;
  }
  const uint32_t headerSize = Load32(header + kGptHeaderSize);
  if (std::memcmp(header, "EFI PART", 8) != 0 || Load32(header + kGptRevision) == 0 ||
      headerSize < kGptMinHeaderSize || headerSize > kSector ||
      Load64(header + kGptThisSector) != kGptHeaderSector) {
    *error = "The GPT header is damaged.";
    return false;
  }
  const uint32_t storedCrc = Load32(header + kGptHeaderCrc);
  std::memset(header + kGptHeaderCrc, 0, 4);
  if (Crc32(header, headerSize) != storedCrc) {
    *error = "The GPT header's checksum does not match.";
    return false;
  }
  const uint64_t entriesSector = Load64(header + kGptEntriesSector);
  const uint32_t count = Load32(header + kGptEntryCountField);
  const uint32_t entrySize = Load32(header + kGptEntrySizeField);
  if (count == 0 || count > kGptMaxEntries || entrySize < kGptMinEntrySize ||
      entrySize > kGptMaxEntrySize || entrySize % 8 != 0) {
    *error = "The GPT header describes an impossible entry array.";
    return false;
  }
  const uint64_t bytes = uint64_t{count} * entrySize;
  const uint64_t sectors = (bytes + kSector - 1) / kSector;
  if (entriesSector < 2 || entriesSector >= driveSectors || sectors > driveSectors - entriesSector) {
    *error = "The GPT entry array lies outside the drive.";
    return false;
  }
  std::vector<uint8_t> entries(sectors * kSector);
  for (uint64_t s = 0; s < sectors; ++s) {
    if (!read(entriesSector + s, entries.data() + s * kSector)) {
      *error = "Cannot read the GPT entries.";
      return false;
    }
  }
  if (Crc32(entries.data(), static_cast<size_t>(bytes)) != Load32(header + kGptEntriesCrc)) {
    *error = "The GPT entries' checksum does not match.";
    return false;
  }
  static const uint8_t kUnused[16] = {};
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* entry = entries.data() + uint64_t{i} * entrySize;
    if (std::memcmp(entry, kUnused, sizeof kUnused) == 0) continue;
    const uint64_t first = Load64(entry + kGptEntryFirst);
    const uint64_t last = Load64(entry + kGptEntryLast);
    DrivePartition partition;
    partition.number = static_cast<int>(i) + 1;
    partition.firstSector = first;
    partition.sectorCount = last >= first ? last - first + 1 : 0;
    partition.name = EntryName(entry);
    if (last < first) {
      ++*outside;
      continue;
    }
    Add(table, partition, driveSectors, outside);
  }
  return true;
}

}  // namespace

bool LooksLikePartitionTable(const uint8_t* sector0) {
  if (sector0[kMbrSignatureOffset] != 0x55 || sector0[kMbrSignatureOffset + 1] != 0xAA)
    return false;
  if (IsFatBootSector(sector0)) return false;
  bool used = false;
  for (uint32_t i = 0; i < kMbrEntryCount; ++i) {
    const uint8_t* entry = sector0 + kMbrEntriesOffset + i * kMbrEntryBytes;
    if (entry[kMbrStatus] != 0x00 && entry[kMbrStatus] != 0x80) return false;
    if (entry[kMbrType] != 0 && Load32(entry + kMbrCount) != 0) used = true;
  }
  return used;
}

bool ReadPartitionTable(const DriveSectorReader& read, uint64_t driveSectors,
                        PartitionTable* table, std::string* error) {
  *table = PartitionTable();
  uint8_t sector0[kSector];
  if (driveSectors == 0 || !read(0, sector0)) {
    *error = "Cannot read the drive's first sector.";
    return false;
  }
  if (!LooksLikePartitionTable(sector0)) {
    *error = "The drive has no partition table.";
    return false;
  }
  int outside = 0;
  const bool ok = HasGptEntry(sector0) ? ReadGpt(read, driveSectors, table, &outside, error)
                                       : ReadMbr(sector0, driveSectors, table, &outside);
  if (!ok) return false;
  if (table->partitions.empty()) {
    *error = outside > 0 ? "Every partition of the table reaches past the end of the drive."
                         : "The partition table lists no partition.";
    return false;
  }
  return true;
}

const char* PartitionSchemeName(PartitionScheme scheme) {
  return scheme == PartitionScheme::kGpt ? "GPT" : "MBR";
}
