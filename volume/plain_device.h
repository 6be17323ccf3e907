// SPDX-License-Identifier: GPL-3.0-or-later
// Sector devices over unencrypted FAT images: in memory, or a host image file.
// Used by tests, fuzzers, benchmarks and the command line's encrypt/decrypt.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "volume/sector_device.h"

// A volume held in memory. Sectors past the end fail (-ENOSPC).
class MemoryDevice : public SectorDevice {
 public:
  explicit MemoryDevice(std::vector<uint8_t> image) : image_(std::move(image)) {}
  int Read(uint64_t sector, uint64_t count, uint8_t* buffer) override;
  int Write(uint64_t sector, uint64_t count, const uint8_t* buffer) override;
  int Sync() override { return 0; }
  std::vector<uint8_t>& image() { return image_; }

 private:
  bool InRange(uint64_t sector, uint64_t count) const;
  std::vector<uint8_t> image_;
};

// A plaintext image file; sector s lies at byte 512·s. Transfers past the end fail (-EIO).
class PlainFileDevice : public SectorDevice {
 public:
  // Opens `path` read-write; ok() tells whether it worked.
  explicit PlainFileDevice(const std::string& path);
  ~PlainFileDevice() override;
  PlainFileDevice(const PlainFileDevice&) = delete;
  PlainFileDevice& operator=(const PlainFileDevice&) = delete;
  bool ok() const { return fd_ >= 0; }
  int Read(uint64_t sector, uint64_t count, uint8_t* buffer) override;
  int Write(uint64_t sector, uint64_t count, const uint8_t* buffer) override;
  int Sync() override;

 private:
  int fd_ = -1;
};
