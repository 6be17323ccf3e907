// SPDX-License-Identifier: GPL-3.0-or-later
// A file's entry set: the file entry (attributes, times), the stream extension (clusters and the
// two lengths) and the file name entries, with the set checksum and the name hash. Decoded from
// and encoded to runs of 32-byte entries.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "exfat/result.h"
#include "exfat/timestamps.h"
#include "exfat/upcase_table.h"

namespace exfat {

struct Record {
  std::u16string name;
  uint16_t attributes = 0;
  StoredTime created, modified, accessed;
  uint8_t streamFlags = 0;  // kStreamAllocationPossible, kStreamNoFatChain
  uint64_t validLength = 0;
  uint64_t dataLength = 0;
  uint32_t firstCluster = 0;  // 0 = no clusters
  // Secondary entries after the names that this engine does not interpret (vendor extensions),
  // kept byte for byte when the set is written again.
  std::vector<uint8_t> extraEntries;

  bool isFolder() const { return attributes & 0x10; }
  bool noFatChain() const { return streamFlags & 0x02; }
};

// Entries a set for `nameLength` characters takes (file, stream, names), without extras.
uint32_t SetEntriesFor(size_t nameLength);

// Decodes `count` entries (count = 1 + SecondaryCount of the first) into *record. EIO with the
// reason when the checksum does not match, the stream extension is missing or misplaced, the
// name entries are short, or the name hash does not match the name folded by `upcase`.
Result DecodeSet(const uint8_t* entries, uint32_t count, const UpcaseTable& upcase, Record* record);
// The set's bytes, checksum and name hash included.
std::vector<uint8_t> EncodeSet(const Record& record, const UpcaseTable& upcase);

}  // namespace exfat
