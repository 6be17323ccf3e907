// SPDX-License-Identifier: GPL-3.0-or-later
#include "container/name_order.h"

namespace {

// Decodes one UTF-8 sequence at `i` (advancing it) and returns a rank whose order is the order of
// the first UTF-16 code unit, then the rest: BMP below the surrogates, then supplementary
// characters (their high surrogate), then BMP from U+E000. Bytes that do not decode rank as
// themselves.
uint32_t NextRank(const std::string& s, size_t& i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char lead = byte(i);
  int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  uint32_t cp = extra == 3 ? lead & 0x07 : extra == 2 ? lead & 0x0F : lead & 0x1F;
  if (extra == 0 || i + extra >= s.size()) {
    ++i;
    return lead;
  }
  for (int k = 1; k <= extra; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return lead;
    }
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  i += extra + 1;
  if (cp < 0xD800) return cp;
  if (cp >= 0x10000) return 0xD800 + (cp - 0x10000);
  return cp + 0x100000;
}

}  // namespace

bool Utf16Less::operator()(const std::string& a, const std::string& b) const {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    uint32_t ra = NextRank(a, i), rb = NextRank(b, j);
    if (ra != rb) return ra < rb;
  }
  return i >= a.size() && j < b.size();
}
