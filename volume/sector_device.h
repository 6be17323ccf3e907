// The engine's only way to the medium: numbered 512-byte plaintext sectors.
// The container device decrypts a TrueCrypt data area; plain devices serve unencrypted images.
#pragma once
#include <cstdint>

constexpr uint32_t kSectorSize = 512;

class SectorDevice {
 public:
  virtual ~SectorDevice() = default;
  // 1 when all `count` sectors were transferred, else 0 (sectors before the failing one
  // were transferred). A count of 0 returns 1.
  virtual int Read(uint64_t sector, uint64_t count, uint8_t* buffer) = 0;
  virtual int Write(uint64_t sector, uint64_t count, const uint8_t* buffer) = 0;
  // Makes every completed write durable (fdatasync for a file). 1 on success, else 0.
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

// Free-function form used throughout the engine. 1 = all sectors moved, 0 = failure.
int ReadSectors(SectorDevice* device, uint64_t sector, uint64_t count, uint8_t* buffer);
int WriteSectors(SectorDevice* device, uint64_t sector, uint64_t count, const uint8_t* buffer);
// 1 = the device's data reached stable storage, 0 = failure.
int SyncSectors(SectorDevice* device);
