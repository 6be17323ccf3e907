// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/sparse_device.h"

#include <errno.h>

#include <cstring>

int SparseDevice::Read(uint64_t sector, uint64_t count, uint8_t* buffer) {
  if (count > sectorCount_ || sector > sectorCount_ - count) return -ENOSPC;
  for (uint64_t i = 0; i < count; ++i) {
    auto it = written_.find(sector + i);
    uint8_t* out = buffer + size_t{i} * kSectorSize;
    if (it == written_.end()) {
      std::memset(out, 0, kSectorSize);
    } else {
      std::memcpy(out, it->second.data(), kSectorSize);
    }
  }
  return 0;
}

int SparseDevice::Write(uint64_t sector, uint64_t count, const uint8_t* buffer) {
  if (count > sectorCount_ || sector > sectorCount_ - count) return -ENOSPC;
  for (uint64_t i = 0; i < count; ++i) {
    std::memcpy(written_[sector + i].data(), buffer + size_t{i} * kSectorSize, kSectorSize);
  }
  return 0;
}
