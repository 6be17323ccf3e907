// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's only way to the medium: numbered 512-byte plaintext sectors.
// The container device decrypts a TrueCrypt data area; plain devices serve unencrypted images.
// Sector numbers and counts are 64-bit: volumes of other file systems exceed 2^32 sectors (2 TiB).
// Every transfer and sync returns 0 on success, else a negative errno (-ENOSPC past the device's
// room, -EROFS once writes are forbidden, -EIO where nothing more precise is known, or the host's
// own error).
#pragma once
#include <cstdint>

constexpr uint32_t kSectorSize = 512;

class SectorDevice {
 public:
  virtual ~SectorDevice() = default;
  // 0 when all `count` sectors were transferred, else a negative errno (sectors before the
  // failing one were transferred). A count of 0 returns 0.
  virtual int Read(uint64_t sector, uint64_t count, uint8_t* buffer) = 0;
  virtual int Write(uint64_t sector, uint64_t count, const uint8_t* buffer) = 0;
  // Makes every completed write durable (fdatasync for a file). 0 on success, else a negative
  // errno.
  virtual int Sync() = 0;

  // The host's reason for the last failed transfer or sync, when the device sits on a host file
  // that refused it (errno, and whether it was a write or sync); cleared by the call. {0, false}
  // when there was none, or when the failure was not the host's (no volume unlocked, a read past
  // the end of the file).
  struct HostFailure {
    int error = 0;
    bool writing = false;
  };
  virtual HostFailure TakeHostFailure() { return {}; }
};

// Free-function form used throughout the engine: 0 = all sectors moved, else a negative errno.
int ReadSectors(SectorDevice* device, uint64_t sector, uint64_t count, uint8_t* buffer);
int WriteSectors(SectorDevice* device, uint64_t sector, uint64_t count, const uint8_t* buffer);
// 0 = the device's data reached stable storage, else a negative errno.
int SyncSectors(SectorDevice* device);
