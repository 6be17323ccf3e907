#include "volume/container_device.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/host_file.h"
#include "volume/crypto_context.h"
#include "volume/lrw_transform.h"
#include "volume/xts_volume.h"

namespace {

constexpr uint64_t kMaxPosition = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

// Whether sectors [sector, sector + count) of a data area at `dataOffset` can be addressed: on
// the 512-byte grid and below what the file API takes.
bool Addressable(uint64_t dataOffset, uint32_t sector, uint32_t count) {
  if (dataOffset % kSectorSize != 0) return false;
  const uint64_t span = (uint64_t{sector} + count) * kSectorSize;
  return dataOffset <= kMaxPosition && span <= kMaxPosition - dataOffset;
}

uint64_t FirstBlock(const CryptoContext* context, uint64_t sector) {
  return sector * kSectorSize / static_cast<uint64_t>(context->blockSize) + 1;
}

}  // namespace

ContainerDevice::ContainerDevice(int fd, CryptoContext* context, uint64_t readableSectors,
                                 uint64_t writableSectors)
    : fd_(fd),
      context_(context),
      readableSectors_(readableSectors),
      writableSectors_(writableSectors),
      scratch_(kChunkSectors * kSectorSize) {}

ContainerDevice::ContainerDevice(int fd, XtsVolumeKeys* keys, uint64_t readableSectors,
                                 uint64_t writableSectors)
    : fd_(fd),
      xts_(keys),
      readableSectors_(readableSectors),
      writableSectors_(writableSectors),
      scratch_(kChunkSectors * kSectorSize) {}

bool ContainerDevice::Position(uint32_t sector, uint32_t count, uint64_t* position) const {
  uint64_t dataOffset = 0;
  if (xts_ != nullptr) {
    if (xts_->cipher == nullptr) return false;
    dataOffset = xts_->dataOffset;
  } else {
    if (context_ == nullptr || context_->blockSize == 0) return false;
    dataOffset = context_->dataOffset;
  }
  if (!Addressable(dataOffset, sector, count)) return false;
  *position = dataOffset + uint64_t{sector} * kSectorSize;
  return true;
}

bool ContainerDevice::Decrypt(uint64_t sector, uint64_t position, size_t bytes, uint8_t* out) {
  if (xts_ == nullptr)
    return LrwTransform(context_, kDecrypt, scratch_.data(), out, bytes, FirstBlock(context_, sector));
  if (!xts_->cipher->Transform(kDecrypt, scratch_.data(), bytes, position / kXtsUnitBytes))
    return false;
  if (bytes > 0) std::memcpy(out, scratch_.data(), bytes);
  return true;
}

bool ContainerDevice::Encrypt(uint64_t sector, uint64_t position, size_t bytes,
                              const uint8_t* in) {
  if (xts_ == nullptr)
    return LrwTransform(context_, kEncrypt, in, scratch_.data(), bytes, FirstBlock(context_, sector));
  std::memcpy(scratch_.data(), in, bytes);
  return xts_->cipher->Transform(kEncrypt, scratch_.data(), bytes, position / kXtsUnitBytes);
}

int ContainerDevice::Read(uint32_t sector, uint32_t count, uint8_t* buffer) {
  if (count == 0) return 1;
  const int result = ReadRuns(sector, count, buffer);
  if (result != 1) ++failedReads_;
  return result;
}

int ContainerDevice::ReadRuns(uint32_t sector, uint32_t count, uint8_t* buffer) {
  if (uint64_t{sector} + count > readableSectors_) {
    errno = ENOSPC;
    return 0;
  }
  uint64_t position = 0;
  if (!Position(sector, count, &position)) return 0;
  int result = 1;
  for (uint32_t done = 0; done < count;) {
    const uint32_t run = std::min(count - done, kChunkSectors);
    const size_t bytes = size_t{run} * kSectorSize;
    const uint64_t at = position + uint64_t{done} * kSectorSize;
    int error = 0;
    const size_t got = ReadAtMost(fd_, at, scratch_.data(), bytes, &error);
    const size_t whole = got / kSectorSize * kSectorSize;
    if (!Decrypt(uint64_t{sector} + done, at, whole, buffer + size_t{done} * kSectorSize)) {
      result = 0;
      break;
    }
    if (got != bytes) {
      if (error != 0) failure_ = {error, false};
      result = 0;
      break;
    }
    done += run;
  }
  // Reads leave plaintext of an XTS volume in the scratch area; clear what this call used.
  WipeMemory(scratch_.data(), std::min(size_t{count}, size_t{kChunkSectors}) * kSectorSize);
  return result;
}

int ContainerDevice::Write(uint32_t sector, uint32_t count, const uint8_t* buffer) {
  if (count == 0) return 1;
  if (!writable_ || uint64_t{sector} + count > writableSectors_) {
    errno = writable_ ? ENOSPC : EROFS;
    return 0;
  }
  uint64_t position = 0;
  if (!Position(sector, count, &position)) return 0;
  int result = 1;
  for (uint32_t done = 0; done < count;) {
    const uint32_t run = std::min(count - done, kChunkSectors);
    const size_t bytes = size_t{run} * kSectorSize;
    const uint64_t at = position + uint64_t{done} * kSectorSize;
    if (!Encrypt(uint64_t{sector} + done, at, bytes, buffer + size_t{done} * kSectorSize)) {
      result = 0;
      break;
    }
    if (!WriteAt(fd_, at, scratch_.data(), bytes)) {
      failure_ = {errno, true};
      result = 0;
      break;
    }
    done += run;
  }
  // The scratch area only ever holds ciphertext; clear what this call used anyway.
  WipeMemory(scratch_.data(), std::min(size_t{count}, size_t{kChunkSectors}) * kSectorSize);
  return result;
}

int ContainerDevice::Sync() {
  if (!writable_) return 1;
  if (SyncFileData(fd_)) return 1;
  failure_ = {errno, true};
  return 0;
}

SectorDevice::HostFailure ContainerDevice::TakeHostFailure() {
  return std::exchange(failure_, HostFailure{});
}
