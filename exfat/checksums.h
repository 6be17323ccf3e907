// SPDX-License-Identifier: GPL-3.0-or-later
// The rotating sums exFAT protects its structures with.
#pragma once
#include <cstddef>
#include <cstdint>

namespace exfat {

// The boot region's sum: running over sectors 0..10 of a region (`sectors` = 11 x 512 bytes),
// leaving out the volume flags and the percentage in use of sector 0.
uint32_t BootRegionChecksum(const uint8_t* sectors);
// An entry set's sum over `entryCount` x 32 bytes, leaving out the sum field itself.
uint16_t EntrySetChecksum(const uint8_t* entries, uint32_t entryCount);
// The hash of a name (already folded to upper case), character by character, low byte first.
uint16_t NameHash(const uint16_t* upcased, size_t length);
// The up-case table's sum over its stored bytes.
uint32_t TableChecksum(const uint8_t* bytes, size_t length);

}  // namespace exfat
