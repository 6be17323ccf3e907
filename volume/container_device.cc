// SPDX-License-Identifier: GPL-3.0-or-later
#include "volume/container_device.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/host_file.h"
#include "platform/usable_cpus.h"
#include "volume/crypto_context.h"
#include "volume/lrw_transform.h"
#include "volume/xts_cipher_suite.h"
#include "volume/xts_volume.h"

namespace {

// Reads and writes plaintext sectors of a volume whose encrypted data area lies in an open file.
// Read and Write check the range, Position turns the sector into a file offset, and Split runs the
// request on one or more lanes, each with its own cipher state, scratch buffer and, except for the
// first, worker thread. A non-null xts_ selects XTS, otherwise the LRW context is used. Results
// are 0 or a negative errno value; a failed file call is noted in its lane, merged into failure_
// after the lanes finish, and handed over by TakeHostFailure.
constexpr uint64_t kMaxPosition = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

// Whether sectors [sector, sector + count) of a data area at `dataOffset` can be addressed: on
// the 512-byte grid and below what the file API takes.
bool Addressable(uint64_t dataOffset, uint64_t sector, uint64_t count) {
  if (dataOffset % kSectorSize != 0 || dataOffset > kMaxPosition) return false;
  // Counted in whole sectors, so the comparison below works on sector numbers and nothing is
  // multiplied that could overflow.
  const uint64_t room = (kMaxPosition - dataOffset) / kSectorSize;
  // The order matters: `count <= room` keeps the subtraction from wrapping. With room for 100
  // sectors and a count of 10, sector 90 passes and 91 does not.
  return count <= room && sector <= room - count;
}

// LRW numbers cipher blocks from 1 at the start of the data area, wherever that lies in the file.
// With 16-byte blocks sector 3 begins at 3 * 512 / 16 + 1 = 97, with 8-byte blocks at 193.
uint64_t FirstBlock(const CryptoContext* context, uint64_t sector) {
  return sector * kSectorSize / static_cast<uint64_t>(context->blockSize) + 1;
}

}  // namespace

ContainerDevice::ContainerDevice(int fd, CryptoContext* context, uint64_t readableSectors,
                                 uint64_t writableSectors)
    : fd_(fd),
      context_(context),
      readableSectors_(readableSectors),
      writableSectors_(writableSectors) {
  // The first lane works on the caller's own context, on the calling thread. Further lanes need
  // copies and are made only when a request is large enough.
  lanes_[0].context = context;
  lanes_[0].scratch.Reset(kChunkSectors * kSectorSize);
}

ContainerDevice::ContainerDevice(int fd, XtsVolumeKeys* keys, uint64_t readableSectors,
                                 uint64_t writableSectors)
    : fd_(fd),
      xts_(keys),
      readableSectors_(readableSectors),
      writableSectors_(writableSectors) {
  // With null keys the lane has no cipher; Position then refuses each request, as context_ is not
  // set either.
  lanes_[0].xts = keys != nullptr ? keys->cipher.get() : nullptr;
  lanes_[0].scratch.Reset(kChunkSectors * kSectorSize);
}

// Declared here so that the header needs only the worker's declaration.
ContainerDevice::~ContainerDevice() = default;

// Returns false for a volume without usable keys, which the callers report as -EIO. Testing the
// block size here also keeps FirstBlock from dividing by zero, so it must come before any LRW
// work.
bool ContainerDevice::Position(uint64_t sector, uint64_t count, uint64_t* position) const {
  uint64_t dataOffset = 0;
  if (xts_ != nullptr) {
    if (xts_->cipher == nullptr) return false;
    dataOffset = xts_->dataOffset;
  } else {
    if (context_ == nullptr || context_->blockSize == 0) return false;
    dataOffset = context_->dataOffset;
  }
  if (!Addressable(dataOffset, sector, count)) return false;
  *position = dataOffset + sector * kSectorSize;
  return true;
}

namespace {

// Whether the volume's cipher is AES alone, which the AES instructions run at about the speed of
// memory (see kAesSplitSectors).
bool AesAlone(const CryptoContext* context, const XtsVolumeKeys* xts) {
  // Dereferences the context when there are no XTS keys, so it may be called only after Position
  // has succeeded.
  if (xts != nullptr) {
    const XtsChain& chain = kXtsChains[xts->chain];
    return chain.cipherCount == 1 && chain.cipher[0] == kXtsAes;
  }
  return context->cipherCount == 1 && context->cipherIndex[0] == kAesIndex;
}

}  // namespace

int ContainerDevice::Lanes() {
  if (lanesTried_) return laneCount_;
  // Set before the attempt: the lanes are built once, and a twin that could not be keyed is not
  // tried again on later requests.
  lanesTried_ = true;
  // An XTS-era volume has a twin per further usable CPU already (XtsVolumeKeys).
  const int wanted = xts_ != nullptr ? std::min<int>(1 + int(xts_->twins.size()), kMaxLanes)
                                     : std::min(UsableCpus(), kMaxLanes);
  while (laneCount_ < wanted) {
    Lane& lane = lanes_[laneCount_];
    if (xts_ != nullptr) {
      // Lane 0 uses the main cipher, so twin 0 belongs to lane 1 and so on.
      lane.xts = xts_->twins[laneCount_ - 1].get();
    } else {
      auto twin = std::make_unique<CryptoContextHolder>();
      // A failure here only ends the growth. The lanes made so far stay in use and the request
      // goes on with fewer.
      if (!KeyTwin(*context_, twin->get())) break;
      twins_[laneCount_] = std::move(twin);
      lane.context = twins_[laneCount_]->get();
    }
    lane.scratch.Reset(kChunkSectors * kSectorSize);
    workers_[laneCount_] = std::make_unique<PieceWorker>(true);
    ++laneCount_;
  }
  return laneCount_;
}

template <typename Buffer>
int ContainerDevice::Split(uint64_t sector, uint64_t count, uint64_t position, Buffer buffer,
                           int (ContainerDevice::*part)(Lane&, uint64_t, uint64_t, uint64_t,
                                                        Buffer)) {
  // Parts of whole chunks, so that each lane makes the calls one lane would, and long enough
  // that a worker's wake-up costs little beside its part (kSplitSectors / 2, or half of
  // kAesSplitSectors for AES alone).
  const uint64_t least = AesAlone(context_, xts_) ? kAesSplitSectors : kSplitSectors;
  const uint64_t chunks = (count + kChunkSectors - 1) / kChunkSectors;
  // Keeps each part at half the threshold or more: a request of exactly `least` sectors allows 2
  // parts, one three times as long allows 6.
  const uint64_t most = count / (least / 2);
  // Lanes() is evaluated only for requests that reach the threshold, so small requests never
  // create twins or threads.
  const int parts = count < least ? 1 : static_cast<int>(std::min({chunks, most, uint64_t(Lanes())}));
  // With a hook set, even a single part takes the general path below, so that the hook gets
  // called.
  if (parts == 1 && !partHook_) {
    const int result = (this->*part)(lanes_[0], position, sector, count, buffer);
    if (lanes_[0].failure.error != 0) failure_ = std::exchange(lanes_[0].failure, {});
    return result;
  }
  // Rounds up to whole chunks per part: 10 chunks in 4 parts give 3 each, so the last part has 1.
  const uint64_t perPart = (chunks + parts - 1) / parts * kChunkSectors;
  int results[kMaxLanes] = {};
  auto run = [&, this](int i) {
    const uint64_t first = perPart * i;
    // Cuts the part at the end of the request. 5 chunks in 4 parts give 2, 2, 1 and 0; the empty
    // part touches neither file nor buffer.
    const uint64_t length = std::min(count, first + perPart) - std::min(count, first);
    if (partHook_) partHook_(i, false);
    if (length > 0) {
      results[i] = (this->*part)(lanes_[i], position + first * kSectorSize, sector + first,
                                 length, buffer + size_t{first} * kSectorSize);
    }
    if (partHook_) partHook_(i, true);
  };
  // Part 0 stays on the calling thread. The workers hold references to `run` and the local
  // results, so this function must not return before each of them was waited for.
  for (int i = 1; i < parts; ++i) workers_[i]->Start([&run, i] { run(i); });
  run(0);
  int result = 0;
  for (int i = 0; i < parts; ++i) {
    if (i > 0) workers_[i]->Wait();
    // The loop goes on after a failure so that all workers are waited for. The result comes from
    // the failing part with the lowest number, not from the one that failed first in time.
    if (result == 0) result = results[i];
    Lane& lane = lanes_[i];
    // A failure not yet collected by TakeHostFailure is kept; only the first is stored, and the
    // lane is cleared for the next request.
    if (lane.failure.error != 0 && failure_.error == 0) failure_ = lane.failure;
    lane.failure = {};
  }
  return result;
}

bool ContainerDevice::Decrypt(Lane& lane, uint64_t sector, uint64_t position, size_t bytes,
                              uint8_t* out) {
  static_cast<void>(position);  // LRW numbers its blocks from the sector (XTS reads in place)
  return LrwTransform(lane.context, kDecrypt, lane.scratch.data(), out, bytes,
                      FirstBlock(lane.context, sector));
}

// Leaves the ciphertext in the lane's scratch buffer, so the caller's data is never changed.
// `bytes` must not exceed one chunk.
bool ContainerDevice::Encrypt(Lane& lane, uint64_t sector, uint64_t position, size_t bytes,
                              const uint8_t* in) {
  if (lane.xts == nullptr) {
    return LrwTransform(lane.context, kEncrypt, in, lane.scratch.data(), bytes,
                        FirstBlock(lane.context, sector));
  }
  // The XTS transform works in place, so the plaintext is copied first and lies in the scratch
  // buffer until it is encrypted.
  std::memcpy(lane.scratch.data(), in, bytes);
  return lane.xts->Transform(kEncrypt, lane.scratch.data(), bytes, position / kXtsUnitBytes);
}

// An empty request succeeds before any check, even past the end. Each failed request adds one to
// failedReads_, however many parts failed.
int ContainerDevice::Read(uint64_t sector, uint64_t count, uint8_t* buffer) {
  if (count == 0) return 0;
  const int result = ReadRuns(sector, count, buffer);
  if (result != 0) ++failedReads_;
  return result;
}

int ContainerDevice::ReadRuns(uint64_t sector, uint64_t count, uint8_t* buffer) {
  // Written without `sector + count`, which could wrap. With 100 readable sectors and a count of
  // 8, sector 92 passes and 93 gives -ENOSPC.
  if (count > readableSectors_ || sector > readableSectors_ - count) return -ENOSPC;
  uint64_t position = 0;
  if (!Position(sector, count, &position)) return -EIO;
  return Split(sector, count, position, buffer, &ContainerDevice::ReadPart);
}

// Reads the ciphertext directly into the caller's buffer and decrypts it there, without the
// scratch buffer.
int ContainerDevice::ReadPartInPlace(Lane& lane, uint64_t position, uint64_t count,
                                     uint8_t* buffer) {
  for (uint64_t done = 0; done < count;) {
    const uint64_t run = std::min(count - done, kXtsReadRunSectors);
    const size_t bytes = size_t{run} * kSectorSize;
    const uint64_t at = position + done * kSectorSize;
    uint8_t* out = buffer + size_t{done} * kSectorSize;
    int error = 0;
    const size_t got = ReadAtMost(fd_, at, out, bytes, &error);
    // After a short read the complete sectors are still decrypted: 1300 bytes give 1024, so the
    // caller's buffer holds plaintext up to the sector that failed.
    const size_t whole = got / kSectorSize * kSectorSize;
    if (whole > 0 && !lane.xts->Transform(kDecrypt, out, whole, at / kXtsUnitBytes)) return -EIO;
    if (got != bytes) {
      // A short read without a system error still fails with -EIO, but leaves no host failure
      // behind.
      if (error != 0) lane.failure = {error, false};
      return error != 0 ? -error : -EIO;
    }
    done += run;
  }
  return 0;
}

int ContainerDevice::ReadPart(Lane& lane, uint64_t position, uint64_t sector, uint64_t count,
                              uint8_t* buffer) {
  if (lane.xts != nullptr) return ReadPartInPlace(lane, position, count, buffer);
  int result = 0;
  for (uint64_t done = 0; done < count;) {
    const uint64_t run = std::min(count - done, kChunkSectors);
    const size_t bytes = size_t{run} * kSectorSize;
    const uint64_t at = position + done * kSectorSize;
    int error = 0;
    const size_t got = ReadAtMost(fd_, at, lane.scratch.data(), bytes, &error);
    const size_t whole = got / kSectorSize * kSectorSize;
    if (!Decrypt(lane, sector + done, at, whole, buffer + size_t{done} * kSectorSize)) {
      result = -EIO;
      // Leaves the loop instead of returning, so that the scratch buffer is cleared on failure
      // too.
      break;
    }
    if (got != bytes) {
      if (error != 0) lane.failure = {error, false};
      result = error != 0 ? -error : -EIO;
      break;
    }
    done += run;
  }
  // Reads leave plaintext of an XTS volume in the scratch area; clear what this call used.
  WipeMemory(lane.scratch.data(), std::min(count, kChunkSectors) * kSectorSize);
  return result;
}

// The write protection is tested before the range, so a read-only device answers -EROFS for any
// nonempty request.
int ContainerDevice::Write(uint64_t sector, uint64_t count, const uint8_t* buffer) {
  if (count == 0) return 0;
  if (!writable_) return -EROFS;
  if (count > writableSectors_ || sector > writableSectors_ - count) return -ENOSPC;
  uint64_t position = 0;
  if (!Position(sector, count, &position)) return -EIO;
  return Split(sector, count, position, buffer, &ContainerDevice::WritePart);
}

int ContainerDevice::WritePart(Lane& lane, uint64_t position, uint64_t sector, uint64_t count,
                               const uint8_t* buffer) {
  int result = 0;
  // Works chunk by chunk, so chunks before a failing one are already in the file when the error is
  // returned.
  for (uint64_t done = 0; done < count;) {
    const uint64_t run = std::min(count - done, kChunkSectors);
    const size_t bytes = size_t{run} * kSectorSize;
    const uint64_t at = position + done * kSectorSize;
    if (!Encrypt(lane, sector + done, at, bytes, buffer + size_t{done} * kSectorSize)) {
      result = -EIO;
      break;
    }
    if (!WriteAt(fd_, at, lane.scratch.data(), bytes)) {
      // The flag is true for failed writes and syncs and false for reads.
      lane.failure = {errno, true};
      result = -errno;
      break;
    }
    done += run;
  }
  // The scratch area only ever holds ciphertext; clear what this call used anyway.
  WipeMemory(lane.scratch.data(), std::min(count, kChunkSectors) * kSectorSize);
  return result;
}

int ContainerDevice::Sync() {
  // A read-only device has written nothing, so there is nothing to flush.
  if (!writable_) return 0;
  if (SyncFileData(fd_)) return 0;
  failure_ = {errno, true};
  return -errno;
}

SectorDevice::HostFailure ContainerDevice::TakeHostFailure() {
  // Handing the failure over also clears it, so each one is reported once.
  return std::exchange(failure_, HostFailure{});
}
