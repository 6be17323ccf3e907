// SPDX-License-Identifier: GPL-3.0-or-later
// The up-case table: the volume's own rule for folding names to upper case, which decides which
// names are the same name and feeds the name hash.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "exfat/result.h"

namespace exfat {

class UpcaseTable {
 public:
  UpcaseTable();  // identity: every unit maps to itself
  // Expands the stored table (`bytes`, as read; runs of 0xFFFF, n stand for n identity
  // mappings) after checking it against `checksum`. EIO when the sum does not match or the
  // table is malformed (odd length, a run past U+FFFF).
  Result Load(const uint8_t* bytes, size_t length, uint32_t checksum);
  char16_t Fold(char16_t unit) const { return map_[unit]; }
  std::u16string Fold(std::u16string_view name) const;

 private:
  std::vector<char16_t> map_;
};

}  // namespace exfat
