#include "volume/keyfile_pool.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Table of the reflected CRC-32 polynomial 0xEDB88320 (the one volume/crc32 finishes).
const std::array<uint32_t, 256>& CrcTable() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  return table;
}

}  // namespace

void KeyfilePool::AddKeyfile(const uint8_t* contents, size_t length) {
  ++count_;
  const size_t size = pool_.size();
  if (size == 0) return;
  const auto& table = CrcTable();
  length = std::min(length, kKeyfileBytesUsed);
  uint32_t crc = 0xFFFFFFFFu;  // the register as CRC-32 initialises it; never finalised
  size_t cursor = 0;
  for (size_t i = 0; i < length; ++i) {
    crc = table[(crc ^ contents[i]) & 0xFF] ^ (crc >> 8);
    for (int shift = 24; shift >= 0; shift -= 8) {
      pool_[cursor] = static_cast<uint8_t>(pool_[cursor] + static_cast<uint8_t>(crc >> shift));
      if (++cursor == size) cursor = 0;
    }
  }
  crc = 0;
}

SecureBuffer KeyfilePool::ApplyTo(const uint8_t* password, size_t passwordLength) const {
  const size_t length = count_ == 0 ? passwordLength : std::max(passwordLength, pool_.size());
  SecureBuffer out(length);
  if (passwordLength > 0) std::memcpy(out.data(), password, passwordLength);
  if (count_ == 0) return out;
  for (size_t i = 0; i < pool_.size(); ++i) out[i] ^= pool_[i];
  return out;
}
