// SPDX-License-Identifier: GPL-3.0-or-later
#include "exfat/checksums.h"

#include "exfat/layout.h"

namespace exfat {
namespace {

// Rotates the sum right by one bit, bit 0 coming back in at the top, then adds the byte modulo
// 2^32. Sum 3 with byte 5 gives 0x80000000 + 1 + 5 = 0x80000006.
inline uint32_t Rotate32(uint32_t sum, uint8_t byte) {
  return ((sum & 1) ? 0x80000000u : 0u) + (sum >> 1) + byte;
}
inline uint16_t Rotate16(uint16_t sum, uint8_t byte) {
  return static_cast<uint16_t>(((sum & 1) ? 0x8000u : 0u) + (sum >> 1) + byte);
}

}  // namespace

uint32_t BootRegionChecksum(const uint8_t* sectors) {
  uint32_t sum = 0;
  for (size_t i = 0; i < size_t{kChecksumSectorIndex} * 512; ++i) {
    // The index runs over the whole region, so only bytes of sector 0 match here. A skipped byte
    // does not rotate the sum either.
    if (i == kBootVolumeFlags || i == kBootVolumeFlags + 1 || i == kBootPercentInUse) continue;
    sum = Rotate32(sum, sectors[i]);
  }
  return sum;
}

uint16_t EntrySetChecksum(const uint8_t* entries, uint32_t entryCount) {
  uint16_t sum = 0;
  for (size_t i = 0; i < size_t{entryCount} * kEntrySize; ++i) {
    // Skipping the stored sum lets the same call check a set read from disk and seal one just
    // built.
    if (i == kFileSetChecksum || i == kFileSetChecksum + 1) continue;
    sum = Rotate16(sum, entries[i]);
  }
  return sum;
}

uint16_t NameHash(const uint16_t* upcased, size_t length) {
  uint16_t hash = 0;
  for (size_t i = 0; i < length; ++i) {
    hash = Rotate16(hash, static_cast<uint8_t>(upcased[i]));
    hash = Rotate16(hash, static_cast<uint8_t>(upcased[i] >> 8));
  }
  return hash;
}

uint32_t TableChecksum(const uint8_t* bytes, size_t length) {
  uint32_t sum = 0;
  for (size_t i = 0; i < length; ++i) sum = Rotate32(sum, bytes[i]);
  return sum;
}

}  // namespace exfat
