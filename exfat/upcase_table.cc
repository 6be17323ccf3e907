// SPDX-License-Identifier: GPL-3.0-or-later
#include "exfat/upcase_table.h"

#include <cerrno>

#include "exfat/checksums.h"
#include "exfat/le_fields.h"

namespace exfat {

// Builds the map that folds UTF-16 units to upper case. It starts as identity; Load checks the
// stored table, expands it into a fresh map and swaps that in only on success, so a rejected table
// leaves the previous folding in place. Fold then indexes the map, whose 0x10000 entries cover any
// char16_t.
UpcaseTable::UpcaseTable() : map_(0x10000) {
  for (uint32_t i = 0; i < 0x10000; ++i) map_[i] = static_cast<char16_t>(i);
}

Result UpcaseTable::Load(const uint8_t* bytes, size_t length, uint32_t checksum) {
  if (TableChecksum(bytes, length) != checksum) {
    return Result(EIO, "The up-case table does not match its checksum");
  }
  if (length % 2 != 0 || length == 0) return Result(EIO, "The up-case table is malformed");
  std::vector<char16_t> map(0x10000);
  for (uint32_t i = 0; i < 0x10000; ++i) map[i] = static_cast<char16_t>(i);
  uint32_t next = 0;
  for (size_t i = 0; i + 1 < length; i += 2) {
    uint16_t unit = Get16(bytes + i);
    if (unit == 0xFFFF && i + 3 < length) {  // a run of identity mappings
      // With next at 97, the pair 0xFFFF, 5 leaves 97 to 101 as they are and continues at 102.
      next += Get16(bytes + i + 2);
      i += 2;
      if (next > 0x10000) return Result(EIO, "The up-case table is malformed");
      continue;
    }
    if (next >= 0x10000) break;  // trailing bytes past the last unit
    map[next++] = static_cast<char16_t>(unit);
  }
  map_ = std::move(map);
  return Result();
}

std::u16string UpcaseTable::Fold(std::u16string_view name) const {
  std::u16string out(name);
  for (char16_t& c : out) c = map_[c];
  return out;
}

}  // namespace exfat
