// SPDX-License-Identifier: GPL-3.0-or-later
// Big-endian loads and stores: the volume header's numbers and the LRW key are stored most
// significant byte first.
#pragma once
#include <cstddef>
#include <cstdint>

// The `bytes` bytes at `p` (1 to 8) as one big-endian number.
inline uint64_t LoadBigEndian(const uint8_t* p, size_t bytes) {
  uint64_t v = 0;
  for (size_t i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}
inline uint64_t LoadBigEndian64(const uint8_t* p) { return LoadBigEndian(p, 8); }
inline uint32_t LoadBigEndian32(const uint8_t* p) {
  return static_cast<uint32_t>(LoadBigEndian(p, 4));
}
inline uint16_t LoadBigEndian16(const uint8_t* p) {
  return static_cast<uint16_t>(LoadBigEndian(p, 2));
}

// Stores the low `bytes` bytes of `v` at `p` (1 to 8), most significant first.
inline void StoreBigEndian(uint8_t* p, uint64_t v, size_t bytes) {
  for (size_t i = bytes; i-- > 0;) {
    p[i] = static_cast<uint8_t>(v);
    v >>= 8;
  }
}
inline void StoreBigEndian64(uint8_t* p, uint64_t v) { StoreBigEndian(p, v, 8); }
inline void StoreBigEndian32(uint8_t* p, uint32_t v) { StoreBigEndian(p, v, 4); }
inline void StoreBigEndian16(uint8_t* p, uint16_t v) { StoreBigEndian(p, v, 2); }
