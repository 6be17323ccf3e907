// SPDX-License-Identifier: GPL-3.0-or-later
// The partition table at the start of a drive: an MBR (four primary entries in sector 0) or a
// GPT (a protective MBR, the table header in sector 1 and its entry array). Sector numbers are
// 512-byte sectors of the whole drive.
//
// MBR, sector 0:                         GPT header, sector 1:
//  446  four entries of 16 bytes:          0  "EFI PART" (8)        72  first entry sector (8)
//         0 status (0x00 or 0x80)          8  revision (4)          80  number of entries (4)
//         4 type (0 = unused,             12  header size (4)       84  entry size (4)
//           0xEE = GPT protective)        16  CRC-32 of the header  88  CRC-32 of the entries (4)
//         8 first sector (4)                  with this field 0 (4)
//        12 sector count (4)              24  this header's sector (8)
//  510  0x55 0xAA                         40  first usable sector (8), 48 last usable sector (8)
// GPT entry: 0 type GUID (16), 16 entry GUID (16), 32 first sector (8), 40 last sector (8,
// inclusive), 48 attributes (8), 56 name (72, UTF-16LE). An all-zero type GUID is unused.
// Integers are little-endian.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

constexpr uint32_t kMbrEntriesOffset = 446;
constexpr uint32_t kMbrEntryBytes = 16;
constexpr uint32_t kMbrEntryCount = 4;
constexpr uint32_t kMbrSignatureOffset = 510;
constexpr uint8_t kMbrTypeGptProtective = 0xEE;
constexpr uint64_t kGptHeaderSector = 1;

enum class PartitionScheme { kMbr, kGpt };

struct DrivePartition {
  int number = 0;            // 1, 2, ... in table order (the MBR slot, or the GPT entry index + 1)
  uint64_t firstSector = 0;  // drive sector
  uint64_t sectorCount = 0;
  uint8_t mbrType = 0;       // the MBR type byte; 0 in a GPT
  std::string name;          // the GPT entry's name (ASCII characters kept, others as '?')
};

struct PartitionTable {
  PartitionScheme scheme = PartitionScheme::kMbr;
  std::vector<DrivePartition> partitions;  // the used entries, in table order
};

// Reads one 512-byte drive sector into `out`; false when it cannot be read.
using DriveSectorReader = std::function<bool(uint64_t sector, uint8_t* out)>;

// Whether `sector0` holds an MBR partition table: the signature, statuses 0x00 or 0x80 only, at
// least one used entry, and not a FAT boot sector (a jump instruction with "FAT" at 54 or 82).
bool LooksLikePartitionTable(const uint8_t* sector0);

// Reads the table of a drive of `driveSectors` sectors. A protective MBR entry leads to the GPT,
// whose header and entries must pass their checksums. Entries that are empty, or that reach past
// the drive's end, are not listed (an entry past the end is reported in *error only when no
// entry is left). false with *error set when sector 0 is no partition table, the GPT is damaged
// or no usable entry remains.
bool ReadPartitionTable(const DriveSectorReader& read, uint64_t driveSectors,
                        PartitionTable* table, std::string* error);

// "MBR" or "GPT".
const char* PartitionSchemeName(PartitionScheme scheme);
