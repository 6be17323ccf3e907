// SPDX-License-Identifier: GPL-3.0-or-later
#include "fs/protected_range_device.h"

#include <errno.h>

#include <algorithm>
#include <cstring>

// Passes sector transfers to an inner device after checking them against the volume's size and,
// for writes, one protected range. The byte methods split their span into calls of Read and Write,
// so the same checks cover them. A second Protect replaces the earlier range but does not clear a
// trip.
void ProtectedRangeDevice::Protect(uint64_t first, uint64_t last) {
  protecting_ = true;
  first_ = first;
  last_ = last;
}

// Subtracts because sector + count could wrap; testing count first keeps the subtraction from
// wrapping too. With 100 sectors, 8 fit from sector 92 but not from 93.
bool ProtectedRangeDevice::Inside(uint64_t sector, uint64_t count) const {
  return count <= sectors_ && sector <= sectors_ - count;
}

int ProtectedRangeDevice::Read(uint64_t sector, uint64_t count, uint8_t* buffer) {
  if (!Inside(sector, count)) return -ENOSPC;
  return inner_->Read(sector, count, buffer);
}

int ProtectedRangeDevice::Write(uint64_t sector, uint64_t count, const uint8_t* buffer) {
  if (count == 0) return 0;
  if (tripped_ || forbidden_) return -EROFS;
  if (!Inside(sector, count)) return -ENOSPC;
  // With sectors 100 to 199 protected, 4 sectors from 96 end at 99 and pass, while 5 reach 100 and
  // trip.
  if (protecting_ && sector <= last_ && sector + count - 1 >= first_) {
    tripped_ = true;
    return -EXDEV;
  }
  return inner_->Write(sector, count, buffer);
}

// For 1100 bytes from offset 1000, it copies 24 bytes of sector 1, reads sectors 2 and 3 straight
// into the buffer, then copies 52 bytes of sector 4.
int ProtectedRangeDevice::ReadBytes(uint64_t offset, size_t length, void* buffer) {
  uint8_t* out = static_cast<uint8_t*>(buffer);
  uint8_t sector[kSectorSize];
  while (length > 0) {
    const uint64_t number = offset / kSectorSize;
    const size_t within = offset % kSectorSize;
    if (within == 0 && length >= kSectorSize) {
      const uint64_t whole = length / kSectorSize;
      if (int rc = Read(number, whole, out); rc != 0) return rc;
      offset += whole * kSectorSize;
      out += whole * kSectorSize;
      length -= whole * kSectorSize;
      continue;
    }
    if (int rc = Read(number, 1, sector); rc != 0) return rc;
    const size_t part = std::min(length, kSectorSize - within);
    std::memcpy(out, sector + within, part);
    offset += part;
    out += part;
    length -= part;
  }
  return 0;
}

int ProtectedRangeDevice::WriteBytes(uint64_t offset, size_t length, const void* buffer) {
  const uint8_t* in = static_cast<const uint8_t*>(buffer);
  uint8_t sector[kSectorSize];
  while (length > 0) {
    const uint64_t number = offset / kSectorSize;
    const size_t within = offset % kSectorSize;
    if (within == 0 && length >= kSectorSize) {
      const uint64_t whole = length / kSectorSize;
      if (int rc = Write(number, whole, in); rc != 0) return rc;
      offset += whole * kSectorSize;
      in += whole * kSectorSize;
      length -= whole * kSectorSize;
      continue;
    }
    // The sector is read first so that its bytes outside the span are written back unchanged.
    // Pieces already written stay if a later one fails.
    if (int rc = Read(number, 1, sector); rc != 0) return rc;
    const size_t part = std::min(length, kSectorSize - within);
    std::memcpy(sector + within, in, part);
    if (int rc = Write(number, 1, sector); rc != 0) return rc;
    offset += part;
    in += part;
    length -= part;
  }
  return 0;
}
