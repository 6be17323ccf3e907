// SPDX-License-Identifier: GPL-3.0-or-later
// Unlocking a volume: the header trials of every generation on an open container file or drive
// image, and the decrypting device over what they unlocked. The container layer opens the file,
// runs these, and mounts the file system on the device.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "volume/container_device.h"
#include "volume/crypto_context.h"
#include "volume/system_volume.h"
#include "volume/xts_volume.h"

// What the trials unlocked: an LRW-generation volume, an XTS-era one, or a system-encrypted
// drive's header (xtsKeys with systemDrive set); nothing when no header opened.
struct UnlockedVolume {
  std::unique_ptr<CryptoContextHolder> lrwKeys;
  std::unique_ptr<XtsVolumeKeys> xtsKeys;
  bool systemDrive = false;
  bool opened() const { return lrwKeys != nullptr || xtsKeys != nullptr; }
};

// Which headers to try.
struct UnlockTrials {
  bool lrw = true;             // the LRW generation's headers (the first 512 bytes, and S - 1536)
  bool xts = true;             // the XTS era's (xtsTrials says which)
  bool system = false;         // only the system-encryption header of the first track
  XtsTrialOptions xtsTrials;   // backup, PIM, PRF, progress, Argon2id policy
  SystemTrialOptions systemTrials;
};

enum class UnlockResult {
  kDone,                    // the trials ran to an answer (opened, or found nothing)
  kStandardHeaderUnreadable,
  kHiddenHeaderMisplaced,   // the file is too short for the hidden header's slot
  kHiddenHeaderUnreadable,
  kStopped,                 // a stop request ended the trials
  kFailed,                  // a library failure or an unreadable file; *error says which
};

// Runs the trials on the open file `fd` of `size` bytes with the combined password bytes. A file
// that starts with a partition table is a drive: its system header is tried first (a container's
// first sector is random salt and ciphertext, never such a table), and the other headers only
// when it does not open; `trials.system` tries it alone.
UnlockResult UnlockVolume(int fd, uint64_t size, const uint8_t* password, size_t passwordLength,
                          const UnlockTrials& trials, UnlockedVolume* volume, std::string* error);

// The decrypting device over an unlocked (non-system) volume of the file `fd` of `fileSize`
// bytes: reads reach the file's end (a hidden volume: its own area), writes stay inside *room,
// the sectors of the data area up to the hidden-header slot. An LRW hidden volume's data offset
// is settled here. Null when a hidden volume does not fit the file.
std::unique_ptr<ContainerDevice> OpenVolumeDevice(int fd, uint64_t fileSize, UnlockedVolume& volume,
                                                  uint64_t* room);
