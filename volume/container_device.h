// The unlocked container as a sector device: data sector s lies at dataOffset + 512 * s in the
// container file and is LRW-encrypted with first block index 512 * s / B + 1, using the
// process-wide CryptoContext.
#pragma once
#include <cstdint>

#include "platform/secure_buffer.h"
#include "volume/sector_device.h"

class ContainerDevice : public SectorDevice {
 public:
  // Sectors moved per system call at most (the size of the locked scratch area).
  static constexpr uint32_t kChunkSectors = 128;

  // Works on `fd`, the open container file, which it does not own.
  explicit ContainerDevice(int fd);

  // One pread (or pwrite) per run of up to kChunkSectors sectors, decrypted (or encrypted) in
  // the scratch area; the caller's buffer is never scratch on writes. 0 when no volume is
  // unlocked, when dataOffset is not a multiple of 512, or when the file refuses a transfer;
  // the sectors before the failing one have then been transferred. A count of 0 returns 1.
  int Read(uint32_t sector, uint32_t count, uint8_t* buffer) override;
  int Write(uint32_t sector, uint32_t count, const uint8_t* buffer) override;
  // fdatasync of the container file.
  int Sync() override;

 private:
  int fd_;
  SecureBuffer scratch_;
};
