// SPDX-License-Identifier: GPL-3.0-or-later
#include "volume/header_backup.h"

#include <errno.h>
#include <sys/random.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/host_file.h"
#include "platform/scratch_file.h"
#include "platform/secure_buffer.h"
#include "platform/unique_fd.h"
#include "volume/cipher_suite.h"
#include "volume/crypto_context.h"
#include "volume/volume_header.h"
#include "volume/xts_cipher_suite.h"
#include "volume/xts_header.h"

namespace {

bool FillRandom(uint8_t* out, size_t length) {
  while (length > 0) {
    const ssize_t n = getrandom(out, length, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// The smallest container with a header and a hidden-header place.
constexpr uint64_t kSmallestContainer = 2048;

// The header that opened in a candidate: which volume, and the two header slots of its layout
// (the standard volume's and the hidden volume's), the opened one's first.
struct OpenedHeader {
  VolumeFormat format;
  bool hidden;
  uint64_t opened;
  uint64_t other;
};

// Tries the password on the headers at their places in `candidate` (a file of `fileSize`
// bytes laid out as the container), as the trials of `trials` allow. kFailed with *error set
// when the header that opens cannot belong to a container of this size (checked where the
// layout fixes the volume's end: TrueCrypt 6.0 on and VeraCrypt).
RekeyResult FindOpenedHeader(int candidate, uint64_t fileSize, bool embedded,
                             std::span<const uint8_t> password, const RekeyTrials& trials,
                             OpenedHeader* found, std::string* error) {
  const uint64_t trailerSlot = HiddenHeaderPosition(fileSize);
  if (trials.lrw && !embedded) {
    uint8_t raw[2 * kHeaderSize];
    if (!ReadAt(candidate, 0, raw, kHeaderSize) ||
        !ReadAt(candidate, trailerSlot, raw + kHeaderSize, kHeaderSize)) {
      *error = "Cannot read the volume header: " + SystemErrorText(errno);
      return RekeyResult::kFailed;
    }
    SecureBuffer plain(kEncryptedHeaderSize);
    auto opened = DecryptVolumeHeader(raw, plain.data(),
                                      reinterpret_cast<const char*>(password.data()),
                                      password.size());
    if (opened != nullptr) {
      const bool hidden = (*opened)->hiddenVolume != 0;
      *found = {VolumeFormat::kTrueCryptLrw, hidden, hidden ? trailerSlot : 0,
                hidden ? 0 : trailerSlot};
      return RekeyResult::kDone;
    }
  }
  if (!trials.xts.trueCrypt && !trials.xts.veraCrypt) return RekeyResult::kNoMatch;
  XtsTrialOptions xts = trials.xts;
  xts.backup = embedded;
  std::unique_ptr<XtsVolumeKeys> keys;
  switch (TryXtsHeaders(candidate, fileSize, password.data(), password.size(), xts, &keys,
                        error)) {
    case XtsTrialResult::kOpened:
      break;
    case XtsTrialResult::kNoMatch:
      return RekeyResult::kNoMatch;
    case XtsTrialResult::kStopped:
      return RekeyResult::kStopped;
    case XtsTrialResult::kFailed:
      return RekeyResult::kFailed;
  }
  const bool version3 =
      keys->format == VolumeFormat::kTrueCrypt && keys->headerVersion == kTrueCryptVersion3Header;
  // A standard volume of the later layouts ends where the backup header areas begin, and a
  // hidden one inside it: a header of a container of another size does not fit.
  if (!version3) {
    const uint64_t end = fileSize - kXtsBackupAreaBytes;
    const uint64_t areaEnd = keys->dataOffset + keys->dataSize;
    if (keys->hidden ? areaEnd > end : areaEnd != end) {
      *error = "The header opens with this password but describes a volume of another size: it "
               "belongs to another container.";
      return RekeyResult::kFailed;
    }
  }
  const uint64_t hiddenSlot = version3 ? fileSize - kXtsVersion3HiddenTrailer
                                       : kXtsHiddenHeaderOffset;
  *found = {keys->format, keys->hidden, keys->hidden ? hiddenSlot : 0,
            keys->hidden ? 0 : hiddenSlot};
  return RekeyResult::kDone;
}

}  // namespace

bool ReadHeaderBackup(int fd, uint64_t fileSize, uint8_t* backup, std::string* error) {
  if (fileSize < kSmallestContainer) {
    *error = "The file is too short to be a container.";
    return false;
  }
  const size_t first = static_cast<size_t>(std::min(fileSize, kHeaderBackupFirstAreas));
  if (!FillRandom(backup + first, kHeaderBackupFirstAreas - first)) {
    *error = "Cannot get random bytes: " + SystemErrorText(errno);
    return false;
  }
  if (!ReadAt(fd, 0, backup, first) ||
      !ReadAt(fd, HiddenHeaderPosition(fileSize), backup + kHeaderBackupTrailerSlot,
              kHeaderSize)) {
    *error = "Cannot read the container: " + SystemErrorText(errno);
    return false;
  }
  return true;
}

RekeyResult RestoreVolumeHeaders(int fd, uint64_t fileSize, HeaderSource source,
                                 std::span<const uint8_t> backup,
                                 std::span<const uint8_t> password, const RekeyTrials& trials,
                                 const HeaderWrite& write, RekeyReport* report,
                                 std::string* error) {
  *report = RekeyReport();
  if (RegisterCrypto() != 0 || !RegisterXtsCiphers()) {
    *error = "Cannot register the ciphers.";
    return RekeyResult::kFailed;
  }
  if (fileSize < kSmallestContainer) {
    *error = "The file is too short to be a container.";
    return RekeyResult::kFailed;
  }
  const bool embedded = source == HeaderSource::kEmbedded;
  UniqueFd scratch;
  int candidate = fd;
  if (!embedded) {
    if (backup.size() != kHeaderBackupBytes) {
      *error = "Not a header backup: it must be " + std::to_string(kHeaderBackupBytes) +
               " bytes long.";
      return RekeyResult::kFailed;
    }
    // The backup's headers at their places in a file of the container's size.
    scratch.reset(CreateScratchFile(fileSize));
    const size_t first = static_cast<size_t>(std::min(fileSize, kHeaderBackupFirstAreas));
    if (scratch.get() < 0 || !WriteAt(scratch.get(), 0, backup.data(), first) ||
        !WriteAt(scratch.get(), HiddenHeaderPosition(fileSize),
                 backup.data() + kHeaderBackupTrailerSlot, kHeaderSize)) {
      *error = "Cannot lay out the header backup: " + SystemErrorText(errno);
      return RekeyResult::kFailed;
    }
    candidate = scratch.get();
  } else if (fileSize < 2 * kXtsBackupAreaBytes) {
    *error = "The container has no backup headers.";
    return RekeyResult::kFailed;
  }
  OpenedHeader found{};
  const RekeyResult opened =
      FindOpenedHeader(candidate, fileSize, embedded, password, trials, &found, error);
  if (opened != RekeyResult::kDone) return opened;
  report->format = found.format;
  report->hidden = found.hidden;
  // Where each slot's bytes come from: the same place in the laid-out backup, or the backup
  // header area at the end of the container.
  auto from = [&](uint64_t slot) {
    if (!embedded) return slot;
    return slot == 0 ? fileSize - kXtsBackupAreaBytes : fileSize - kXtsHeaderAreaBytes;
  };
  uint8_t header[kHeaderSize];
  for (uint64_t slot : {found.other, found.opened}) {
    if (!ReadAt(candidate, from(slot), header, sizeof header)) {
      *error = "Cannot read the header backup: " + SystemErrorText(errno);
      return RekeyResult::kFailed;
    }
    if (!WriteHeaderChecked(fd, write, slot, header, error)) return RekeyResult::kFailed;
    ++report->headersWritten;
  }
  return RekeyResult::kDone;
}
