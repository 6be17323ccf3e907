// A large volume in little memory: sectors never written read as zeros. For geometry tests that
// need tens of thousands of clusters.
#pragma once
#include <array>
#include <cstdint>
#include <map>

#include "volume/sector_device.h"

class SparseDevice : public SectorDevice {
 public:
  explicit SparseDevice(uint32_t sectorCount) : sectorCount_(sectorCount) {}
  int Read(uint32_t sector, uint32_t count, uint8_t* buffer) override;
  int Write(uint32_t sector, uint32_t count, const uint8_t* buffer) override;
  int Sync() override { return 1; }
  uint32_t sectorCount() const { return sectorCount_; }

 private:
  uint32_t sectorCount_;
  std::map<uint32_t, std::array<uint8_t, kSectorSize>> written_;
};
