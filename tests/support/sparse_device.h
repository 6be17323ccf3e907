// SPDX-License-Identifier: GPL-3.0-or-later
// A large volume in little memory: sectors never written read as zeros, sectors past the end
// fail with -ENOSPC. For geometry tests that need tens of thousands of clusters.
#pragma once
#include <array>
#include <cstdint>
#include <map>

#include "volume/sector_device.h"

class SparseDevice : public SectorDevice {
 public:
  explicit SparseDevice(uint64_t sectorCount) : sectorCount_(sectorCount) {}
  int Read(uint64_t sector, uint64_t count, uint8_t* buffer) override;
  int Write(uint64_t sector, uint64_t count, const uint8_t* buffer) override;
  int Sync() override { return 0; }
  uint64_t sectorCount() const { return sectorCount_; }

 private:
  uint64_t sectorCount_;
  std::map<uint64_t, std::array<uint8_t, kSectorSize>> written_;
};
