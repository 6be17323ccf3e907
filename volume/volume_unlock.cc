// SPDX-License-Identifier: GPL-3.0-or-later
#include "volume/volume_unlock.h"

#include <algorithm>

#include "platform/host_file.h"
#include "platform/secure_buffer.h"
#include "volume/partition_table.h"
#include "volume/volume_header.h"

namespace {

// Whether the file's first sector holds a partition table (a drive rather than a container).
bool StartsWithPartitionTable(int fd) {
  uint8_t sector0[kSectorSize];
  return ReadAt(fd, 0, sector0, sizeof sector0) && LooksLikePartitionTable(sector0);
}

UnlockResult FromTrials(XtsTrialResult result) {
  return result == XtsTrialResult::kStopped  ? UnlockResult::kStopped
         : result == XtsTrialResult::kFailed ? UnlockResult::kFailed
                                             : UnlockResult::kDone;
}

// Sectors of the data area from `dataOffset` up to the hidden-header slot: the room of a hidden
// volume exactly, and of a standard volume without the header area at the end of the file.
uint64_t VolumeRoom(uint64_t fileSize, uint64_t dataOffset) {
  const uint64_t slot = HiddenHeaderPosition(fileSize);
  return slot > dataOffset ? (slot - dataOffset) / kSectorSize : 0;
}

}  // namespace

UnlockResult UnlockVolume(int fd, uint64_t size, const uint8_t* password, size_t passwordLength,
                          const UnlockTrials& trials, UnlockedVolume* volume, std::string* error) {
  if (trials.xts && !trials.xtsTrials.backup && size > 0 &&
      (trials.system || StartsWithPartitionTable(fd))) {
    const XtsTrialResult result = TrySystemHeader(fd, size, password, passwordLength,
                                                  trials.systemTrials, &volume->xtsKeys, error);
    if (result != XtsTrialResult::kOpened && result != XtsTrialResult::kNoMatch)
      return FromTrials(result);
    volume->systemDrive = volume->xtsKeys != nullptr;
    if (volume->systemDrive || trials.system) return UnlockResult::kDone;
  }
  if (trials.lrw) {
    SecureBuffer raw(2 * kHeaderSize);
    SecureBuffer decrypted(kHeaderSize);
    if (!ReadAt(fd, 0, raw.data(), kHeaderSize)) return UnlockResult::kStandardHeaderUnreadable;
    // The hidden header lies at S - 1536 (S - 512 for files under 2048 bytes). Every transfer
    // is a whole number of 512-byte sectors at a multiple of 512, as unbuffered access demands.
    if (size < kHeaderSize) return UnlockResult::kHiddenHeaderMisplaced;
    const uint64_t hiddenPosition = HiddenHeaderPosition(size);
    if (hiddenPosition % kHeaderSize != 0 ||
        !ReadAt(fd, hiddenPosition, raw.data() + kHeaderSize, kHeaderSize))
      return UnlockResult::kHiddenHeaderUnreadable;
    volume->lrwKeys = DecryptVolumeHeader(raw.data(), decrypted.data(),
                                          reinterpret_cast<const char*>(password), passwordLength);
    decrypted.Wipe();
    raw.Wipe();
  }
  if (volume->lrwKeys == nullptr && trials.xts) {
    if (size < kHeaderSize) return UnlockResult::kStandardHeaderUnreadable;
    return FromTrials(TryXtsHeaders(fd, size, password, passwordLength, trials.xtsTrials,
                                    &volume->xtsKeys, error));
  }
  return UnlockResult::kDone;
}

std::unique_ptr<ContainerDevice> OpenVolumeDevice(int fd, uint64_t fileSize, UnlockedVolume& volume,
                                                  uint64_t* room) {
  if (volume.lrwKeys != nullptr) {
    CryptoContext* context = volume.lrwKeys->get();
    if (context->hiddenVolume) {
      uint64_t offset = 0;
      if (!HiddenDataOffset(fileSize, context->dataOffset, &offset)) return nullptr;
      context->dataOffset = offset;
    }
    *room = VolumeRoom(fileSize, context->dataOffset);
    const uint64_t readable = context->hiddenVolume ? *room
                              : fileSize > context->dataOffset
                                  ? (fileSize - context->dataOffset) / kSectorSize
                                  : 0;
    return std::make_unique<ContainerDevice>(fd, context, readable, *room);
  }
  // An XTS-era volume is its data area, as far as the file holds it.
  XtsVolumeKeys* keys = volume.xtsKeys.get();
  *room = std::min(keys->dataSize, fileSize - keys->dataOffset) / kSectorSize;
  return std::make_unique<ContainerDevice>(fd, keys, *room, *room);
}
