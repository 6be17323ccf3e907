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

namespace {

constexpr uint64_t kMaxPosition = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

// The host position of `sector`, or false when it cannot be addressed: no volume, a data area
// off the 512-byte grid, or a position past what the file API takes.
bool SectorPosition(const CryptoContext* context, uint32_t sector, uint32_t count,
                    uint64_t* position) {
  if (context == nullptr || context->blockSize == 0) return false;
  if (context->dataOffset % kSectorSize != 0) return false;
  const uint64_t span = (uint64_t{sector} + count) * kSectorSize;
  if (context->dataOffset > kMaxPosition || span > kMaxPosition - context->dataOffset) {
    return false;
  }
  *position = context->dataOffset + uint64_t{sector} * kSectorSize;
  return true;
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
  CryptoContext* context = context_;
  uint64_t position = 0;
  if (!SectorPosition(context, sector, count, &position)) return 0;
  int result = 1;
  for (uint32_t done = 0; done < count;) {
    const uint32_t run = std::min(count - done, kChunkSectors);
    const size_t bytes = size_t{run} * kSectorSize;
    int error = 0;
    const size_t got =
        ReadAtMost(fd_, position + uint64_t{done} * kSectorSize, scratch_.data(), bytes, &error);
    const size_t whole = got / kSectorSize * kSectorSize;
    LrwTransform(context, kDecrypt, scratch_.data(), buffer + size_t{done} * kSectorSize, whole,
                 FirstBlock(context, uint64_t{sector} + done));
    if (got != bytes) {
      if (error != 0) failure_ = {error, false};
      result = 0;
      break;
    }
    done += run;
  }
  // The scratch area only ever holds ciphertext; clear what this call used anyway.
  WipeMemory(scratch_.data(), std::min(size_t{count}, size_t{kChunkSectors}) * kSectorSize);
  return result;
}

int ContainerDevice::Write(uint32_t sector, uint32_t count, const uint8_t* buffer) {
  if (count == 0) return 1;
  if (!writable_ || uint64_t{sector} + count > writableSectors_) {
    errno = writable_ ? ENOSPC : EROFS;
    return 0;
  }
  CryptoContext* context = context_;
  uint64_t position = 0;
  if (!SectorPosition(context, sector, count, &position)) return 0;
  int result = 1;
  for (uint32_t done = 0; done < count;) {
    const uint32_t run = std::min(count - done, kChunkSectors);
    const size_t bytes = size_t{run} * kSectorSize;
    LrwTransform(context, kEncrypt, buffer + size_t{done} * kSectorSize, scratch_.data(), bytes,
                 FirstBlock(context, uint64_t{sector} + done));
    if (!WriteAt(fd_, position + uint64_t{done} * kSectorSize, scratch_.data(), bytes)) {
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
