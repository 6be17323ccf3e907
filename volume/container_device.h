// SPDX-License-Identifier: GPL-3.0-or-later
// The unlocked container as a sector device: data sector s lies at dataOffset + 512 * s in the
// container file. An LRW-generation volume encrypts it with first block index 512 * s / B + 1,
// using the unlocked volume's CryptoContext that the device is given; an XTS-era volume
// encrypts it as XTS data unit (dataOffset + 512 * s) / 512, numbered from the start of the
// file, with the chain of its XtsVolumeKeys.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/piece_worker.h"
#include "platform/secure_buffer.h"
#include "volume/crypto_context.h"
#include "volume/sector_device.h"

struct XtsVolumeKeys;
class XtsChainCipher;

class ContainerDevice : public SectorDevice {
 public:
  // Sectors moved per system call at most (the size of the locked scratch area).
  static constexpr uint64_t kChunkSectors = 128;
  static constexpr uint64_t kNoLimit = UINT64_MAX;
  static constexpr uint64_t kSplitSectors = 2 * kChunkSectors;
  // AES alone runs at about the speed of memory: sharing out a transfer pays only when it is
  // long (an export's 1 MiB pieces), not for a mount's short requests, which would pay the
  // workers' wake-up every time.
  static constexpr uint64_t kAesSplitSectors = 2048;
  // Threads one transfer is shared among at most (the caller's and the workers').
  static constexpr int kMaxLanes = 8;
  // Sectors an XTS-era volume reads per system call at most: they come straight into the caller's
  // buffer and are decrypted there, while they are still in the processor's cache.
  static constexpr uint64_t kXtsReadRunSectors = 512;

  // Works on `fd`, the open container file, with `context`, the unlocked volume (its keys and
  // dataOffset); it owns neither, and both must outlive it. The device keeps its transform
  // scratch in the context, so one context serves one device at a time. Reads reach sectors
  // below `readableSectors` only, writes sectors below `writableSectors` only: the volume's room
  // in the file, so that a boot sector claiming more can neither grow the file nor overwrite the
  // header slots at its end.
  ContainerDevice(int fd, CryptoContext* context, uint64_t readableSectors = kNoLimit,
                  uint64_t writableSectors = kNoLimit);
  // The same over an XTS-era volume: `keys` (its chain and dataOffset) instead of a context.
  ContainerDevice(int fd, XtsVolumeKeys* keys, uint64_t readableSectors = kNoLimit,
                  uint64_t writableSectors = kNoLimit);
  ~ContainerDevice() override;

  // One pread (or pwrite) per run of up to kChunkSectors sectors, decrypted (or encrypted) in
  // the scratch area; the caller's buffer is never scratch on writes. An XTS-era volume reads
  // runs of up to kXtsReadRunSectors into the caller's buffer and decrypts them in place (a
  // failed read may leave ciphertext there past the sectors delivered). A transfer of at least
  // kSplitSectors (kAesSplitSectors when the cipher is AES alone) is shared out at once in parts
  // on the chunk grid among up to kMaxLanes threads, the caller's and workers' each with a twin
  // of the keys (another context keyed alike, or one of the XTS keys' twins). 0 when all moved; -EIO when the context is null or has no
  // keys or when dataOffset is not a multiple of 512; -ENOSPC when a sector lies past the limit
  // above, -EROFS once writes are forbidden (nothing is transferred then); the host's negative
  // errno (-EIO at the end of the file) when the file refuses a transfer; the sectors before the
  // failing one have then been transferred (and perhaps some after it, in the other half). A
  // count of 0 returns 0.
  int Read(uint64_t sector, uint64_t count, uint8_t* buffer) override;
  int Write(uint64_t sector, uint64_t count, const uint8_t* buffer) override;
  // fdatasync of the container file: 0, or the host's negative errno; 0 without touching the file
  // once writes are forbidden.
  int Sync() override;
  HostFailure TakeHostFailure() override;

  // From now on every write fails and Sync does nothing: the container is open read-only.
  void ForbidWrites() { writable_ = false; }
  // Writes reach sectors below `sectors` only (the end of the file system once it is known).
  void LimitWrites(uint64_t sectors) {
    if (sectors < writableSectors_) writableSectors_ = sectors;
  }
  bool writable() const { return writable_; }
  // Test seam: runs on the thread of every part of a shared transfer, with the part's number
  // (0 = the caller's), before the part starts (`ended` false) and after it ended (true).
  void SetPartHook(std::function<void(int part, bool ended)> hook) { partHook_ = std::move(hook); }
  // Read calls that failed since the device was made (a folder walk may take a failed read for
  // the end of a folder; the caller still learns of it here).
  uint64_t failedReads() const { return failedReads_; }

 private:
  // One thread's share of a transfer: its transform state and its scratch area.
  struct Lane {
    CryptoContext* context = nullptr;
    XtsChainCipher* xts = nullptr;
    SecureBuffer scratch;
    HostFailure failure;
  };

  int ReadRuns(uint64_t sector, uint64_t count, uint8_t* buffer);
  // Runs `part` over sectors [sector, sector + count) at host `position` to or from `buffer`:
  // in parts on the lanes keyed when the transfer is long enough. 0 when every part worked, else
  // the negative errno of the first part that failed; the first host failure in part order is
  // kept.
  template <typename Buffer>
  int Split(uint64_t sector, uint64_t count, uint64_t position, Buffer buffer,
            int (ContainerDevice::*part)(Lane&, uint64_t, uint64_t, uint64_t, Buffer));
  // Lanes ready to share a transfer (keyed, with their workers, on first use): at least 1.
  int Lanes();
  int ReadPart(Lane& lane, uint64_t position, uint64_t sector, uint64_t count, uint8_t* buffer);
  // ReadPart of an XTS-era volume: no scratch area, no copy.
  int ReadPartInPlace(Lane& lane, uint64_t position, uint64_t count, uint8_t* buffer);
  int WritePart(Lane& lane, uint64_t position, uint64_t sector, uint64_t count,
                const uint8_t* buffer);
  // The host position of `sector`, false when no volume is unlocked or it cannot be addressed.
  bool Position(uint64_t sector, uint64_t count, uint64_t* position) const;
  // Decrypts `bytes` (whole sectors) of the lane's scratch into `out` (LRW: XTS reads decrypt in
  // place), or encrypts `in` into the scratch.
  bool Decrypt(Lane& lane, uint64_t sector, uint64_t position, size_t bytes, uint8_t* out);
  bool Encrypt(Lane& lane, uint64_t sector, uint64_t position, size_t bytes, const uint8_t* in);

  int fd_;
  CryptoContext* context_ = nullptr;
  XtsVolumeKeys* xts_ = nullptr;
  uint64_t readableSectors_;
  uint64_t writableSectors_;
  bool writable_ = true;
  uint64_t failedReads_ = 0;
  HostFailure failure_;
  Lane lanes_[kMaxLanes];
  int laneCount_ = 1;
  bool lanesTried_ = false;
  // An LRW volume's twin contexts for lanes 1 on, keyed when first needed.
  std::unique_ptr<CryptoContextHolder> twins_[kMaxLanes];
  std::unique_ptr<PieceWorker> workers_[kMaxLanes];  // workers_[i] runs lane i's parts, i >= 1
  std::function<void(int, bool)> partHook_;
};
