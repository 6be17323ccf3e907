// SPDX-License-Identifier: GPL-3.0-or-later
// A new password, PIM, keyfiles or PRF for one volume of a container: its master keys, kept as
// they are, go under a new header key derived with a fresh salt. The data area is not touched.
//
// A volume with two headers (TrueCrypt 6.0 on, VeraCrypt: the primary one at the start of the
// file and the backup at the end) has them written one after the other, each written and synced
// before the next begins: first the header that did not open, then the one that did (normally
// the backup first and the primary last). So after a kill at any write one of them opens, with
// the old password or the new one: the primary one as before, or the backup, which the
// --backup-header trials read. A volume with one header (the LRW generation, TrueCrypt header
// version 3) has it replaced by a single write of its 512 bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "volume/header_kdf.h"
#include "volume/volume_format.h"
#include "volume/xts_volume.h"

// Writes `length` bytes at `position` of the container file and makes them durable (synced).
// false with errno set. The program writes through the file; tests put a failing one in.
using HeaderWrite = std::function<bool(uint64_t position, const uint8_t* bytes, size_t length)>;

// A HeaderWrite on the open file `fd`: WriteAt, then SyncFileData.
HeaderWrite FileHeaderWrite(int fd);

// Writes the 512-byte `header` at `position` through `write` and reads it back from `fd`: true
// when the file holds it; false with *error set otherwise.
bool WriteHeaderChecked(int fd, const HeaderWrite& write, uint64_t position,
                        const uint8_t* header, std::string* error);

// Which headers the old password is tried on.
struct RekeyTrials {
  bool lrw = true;           // the LRW generation (TrueCrypt 4.1-4.3a)
  XtsTrialOptions xts;       // TrueCrypt 5.0-7.1a and VeraCrypt; xts.trueCrypt/veraCrypt false: none
};

// The new header key. The password bytes have the keyfiles applied already; the caller owns and
// wipes them.
struct NewHeaderKey {
  std::span<const uint8_t> password;
  // The PRF of the new header, one the volume's format offers: on TrueCrypt 5-7 and VeraCrypt
  // as volume/header_kdf.h names them, on the LRW generation "rmd160", "sha1" or "whirlpool".
  // Empty: the old one.
  std::string prf;
  int pim = 0;  // VeraCrypt's PIM of the new header; 0 for the default cost
};

enum class RekeyResult {
  kDone,
  kNoMatch,  // the old password, PIM and keyfiles open no header
  kStopped,  // a stop request ended the trials; nothing was written
  kFailed,   // bad new key options, a library failure or a failed write; *error says which
};

// What was re-keyed.
struct RekeyReport {
  VolumeFormat format = VolumeFormat::kTrueCrypt;
  bool hidden = false;     // the hidden volume's header(s)
  int headersWritten = 0;  // 1 or 2
};

// Opens a header of the container `fd` (`fileSize` bytes) with `oldPassword` under `trials`
// and writes that volume's headers anew under `next`, through `write`. The new headers hold the
// same fields and master keys as the one that opened. kFailed with *error set when `next` names
// a PRF or PIM the format does not offer, a password longer than the format takes, or when a
// write or a read-back check fails (the headers then are as the write left them: see above).
RekeyResult RekeyVolumeHeaders(int fd, uint64_t fileSize, std::span<const uint8_t> oldPassword,
                               const RekeyTrials& trials, const NewHeaderKey& next,
                               const HeaderWrite& write, RekeyReport* report,
                               std::string* error);
