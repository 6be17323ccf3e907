// SPDX-License-Identifier: GPL-3.0-or-later
// System encryption: a drive (or an image of one) whose system partition, or whole drive, a
// TrueCrypt or VeraCrypt boot loader decrypts. The header is the last sector of the first track,
// at byte 31744, under the system iteration counts; its flags have kHeaderFlagSystemEncryption
// set; its data-offset and data-size fields give the encrypted area (the master key scope) in
// bytes of the drive. Every XTS data unit of that area is numbered by its absolute drive sector
// (byte offset on the drive / 512), and every sector outside it is stored in the clear: sector 0
// with the boot code and the partition table, the rest of the first track, and any partition that
// was not encrypted.
#pragma once
#include <cstdint>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "volume/container_device.h"
#include "volume/header_kdf.h"
#include "volume/volume_format.h"
#include "volume/xts_volume.h"

constexpr uint64_t kSystemHeaderOffset = 31744;
// Sectors of the first track that holds the boot loader and the header (its last sector).
constexpr uint64_t kSystemFirstTrackSectors = 63;

// The PBKDF2 iteration count of a system header: VeraCrypt without a PIM 200000 for SHA-256,
// BLAKE2s-256 and Streebog, 327661 for RIPEMD-160, 500000 for SHA-512 and Whirlpool; with a PIM
// pim x 2048, or 15000 + pim x 1000 for SHA-512 and Whirlpool. TrueCrypt 1000 for each of its
// PRFs (its boot loader derives RIPEMD-160 at 1000 where a file container takes 2000). 0 where
// system encryption does not offer the PRF (Argon2id; TrueCrypt's lack of SHA-256 and others) or
// for a negative PIM.
uint32_t SystemIterations(VolumeFormat format, HeaderKdf kdf, int pim);

// Derives kHeaderKeyMaterialBytes of header key material with the count above. false where the
// count is 0, on a library failure, or when *cancel (nullptr: never) became true part way.
bool DeriveSystemHeaderKey(VolumeFormat format, HeaderKdf kdf, int pim, const uint8_t* password,
                           size_t passwordLength, const uint8_t* salt, uint8_t* out,
                           const std::atomic<bool>* cancel = nullptr);

// Which system headers to try (as XtsTrialOptions; the slot is always the one at 31744).
struct SystemTrialOptions {
  bool trueCrypt = true;
  bool veraCrypt = true;
  const HeaderKdfInfo* kdf = nullptr;  // only this PRF; all when null
  int pim = 0;
  int threads = 0;  // workers; 0 = one per usable CPU
  std::function<void(int done, int total)> progress;
};

// Tries the header at kSystemHeaderOffset of the drive `fd` of `driveSize` bytes. A header opens
// when its signature, checksums, system flag and sector size 512 are right and its encrypted
// area is whole sectors inside the drive that spare the header's own sector. On kOpened *keys
// holds the volume: dataOffset and dataSize are the encrypted area's start and length in bytes.
// Derivations run at once on several threads; the first header that opens ends the others, and
// a stop request (platform/stop_request) ends them all with kStopped.
XtsTrialResult TrySystemHeader(int fd, uint64_t driveSize, const uint8_t* password,
                               size_t passwordLength, const SystemTrialOptions& options,
                               std::unique_ptr<XtsVolumeKeys>* keys, std::string* error);

// One partition (or any run of sectors) of a system-encrypted drive as a sector device: sector s
// is drive sector firstSector + s. Sectors inside the encrypted area of `keys` are decrypted (and
// encrypted) as data unit = drive sector; sectors outside it are read and written as they are.
// Transfers past `sectorCount` fail with -ENOSPC; results as SectorDevice's.
class SystemDriveDevice : public SectorDevice {
 public:
  // Works on `fd` with `keys` (from TrySystemHeader); owns neither, and both must outlive it.
  SystemDriveDevice(int fd, XtsVolumeKeys* keys, uint64_t firstSector, uint64_t sectorCount);
  int Read(uint64_t sector, uint64_t count, uint8_t* buffer) override;
  int Write(uint64_t sector, uint64_t count, const uint8_t* buffer) override;
  int Sync() override;
  HostFailure TakeHostFailure() override;

  // As ContainerDevice's.
  void ForbidWrites();
  void LimitWrites(uint64_t sectors) {
    if (sectors < writableSectors_) writableSectors_ = sectors;
  }
  bool writable() const { return writable_; }
  uint64_t failedReads() const { return failedReads_; }

  // Reads one drive sector (absolute), decrypted where it lies in the encrypted area: the reader
  // of the partition table. false when it cannot be read.
  bool ReadDriveSector(uint64_t driveSector, uint8_t* out);

 private:
  // Reads (a uint8_t* buffer) or writes (a const one) drive sectors [driveSector, driveSector +
  // count), each run through the encrypted area's device or straight to the file. 0 when all
  // moved, else the failing run's negative errno.
  template <typename Buffer>
  int Transfer(uint64_t driveSector, uint64_t count, Buffer buffer);

  int fd_;
  uint64_t firstSector_;
  uint64_t sectorCount_;
  uint64_t encryptedFirst_;  // drive sector
  uint64_t encryptedCount_;
  uint64_t writableSectors_;
  bool writable_ = true;
  uint64_t failedReads_ = 0;
  HostFailure failure_;
  // The encrypted area: sector 0 of this device is drive sector encryptedFirst_, and as
  // dataOffset is the area's start its data units are numbered by drive sector.
  ContainerDevice encrypted_;
};
