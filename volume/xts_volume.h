// SPDX-License-Identifier: GPL-3.0-or-later
// An unlocked volume of the XTS-era formats, and the header trials that unlock one.
//
// A header opens when, for some PRF and chain, its decrypted bytes carry the format's signature,
// both checksums match and the data area it describes lies inside the file after the header.
// The PRF and the chain are not stored anywhere, so every allowed pair is tried: one key
// derivation per header slot, format and PRF (the expensive part), then every chain on the
// derived key. The PBKDF2 derivations run first, cheapest first, on as many threads as the
// process has CPUs, each output block of a derivation as a piece of its own (the blocks are
// independent chains). The Argon2id ones come after them, one at a time for their memory, and
// only when their estimated cost is bearable or asked for. The first header that opens tells
// every other piece to stop, and the trials return as soon as the pieces have noticed it.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "volume/header_kdf.h"
#include "volume/volume_format.h"
#include "volume/xts_header.h"
#include "volume/xts_transform.h"

// The master keys keyed into the chain, and where the volume lies. The cipher (and its twins,
// keyed alike for the further threads of a long transfer) hold the only copies of the keys; they
// wipe them when destroyed.
// Twins keyed at most: beyond eight threads a transfer is bound by memory, not by the cipher.
constexpr int kMaxXtsTwins = 7;

struct XtsVolumeKeys {
  VolumeFormat format = VolumeFormat::kTrueCrypt;
  HeaderKdf kdf = HeaderKdf::kSha512;
  int chain = -1;                // index into kXtsChains
  bool hidden = false;           // the hidden header opened
  bool backupHeader = false;     // opened with a backup header at the end of the file
  uint16_t headerVersion = 0;
  uint64_t dataOffset = 0;       // host file position of sector 0 of the volume
  uint64_t dataSize = 0;         // bytes of the data area
  std::unique_ptr<XtsChainCipher> cipher;
  // One per further thread: the usable CPUs less one, at most kMaxXtsTwins; may be empty.
  std::vector<std::unique_ptr<XtsChainCipher>> twins;
};

// One piece of the trials, as the test seam of XtsTrialOptions sees it: one PBKDF2 output block
// of a derivation, or a whole Argon2id derivation.
struct XtsTrialUnit {
  VolumeFormat format;
  HeaderKdf kdf;
  bool hidden;  // of a hidden-header slot
  int block;    // PBKDF2 output block, from 0; 0 for Argon2id
  int blocks;   // the derivation's blocks; 1 for Argon2id
};

// Which headers to try. Slots hold 512 bytes each at a fixed place in the file.
struct XtsTrialOptions {
  bool trueCrypt = true;
  bool veraCrypt = true;
  const HeaderKdfInfo* kdf = nullptr;  // only this PRF; all when null
  int pim = 0;                         // VeraCrypt's PIM, 0 for the default cost
  bool standard = true;                // the standard header (or its backup)
  bool hidden = true;                  // the hidden header (or its backup)
  bool backup = false;                 // the backup headers at the end instead of the primary ones
  int threads = 0;                     // workers; 0 = one per usable CPU
  // Called on the calling thread after each finished derivation (done of total).
  std::function<void(int done, int total)> progress;
  // Argon2id trials estimated (Argon2Seconds) above this are made only when `kdf` names Argon2id
  // or `allowSlowArgon2` (called on the calling thread with the estimate of one derivation, once
  // every other trial found nothing) says yes; otherwise *skippedArgon2Seconds (may be null)
  // receives the estimate.
  double slowArgon2Seconds = 60;
  std::function<bool(double seconds)> allowSlowArgon2;
  double* skippedArgon2Seconds = nullptr;
  // Test seam: called on the worker before each piece with the trials' stop flag; it may block
  // to hold the piece back. Null in the program.
  std::function<void(const XtsTrialUnit& unit, const std::atomic<bool>& stop)> unitGate;
};

enum class XtsTrialResult {
  kOpened,
  kNoMatch,  // no header opened with this password, PIM and keyfiles
  kStopped,  // a stop request (platform/stop_request) ended the trials
  kFailed,   // a library failure or an unreadable file; *error says which
};

// Runs the trials on the open container file `fd` of `fileSize` bytes with the password bytes
// (keyfiles applied already; empty allowed). On kOpened *keys holds the unlocked volume.
XtsTrialResult TryXtsHeaders(int fd, uint64_t fileSize, const uint8_t* password,
                             size_t passwordLength, const XtsTrialOptions& options,
                             std::unique_ptr<XtsVolumeKeys>* keys, std::string* error);

// Derives kHeaderKeyMaterialBytes of header key material for `format` (TrueCrypt's or
// VeraCrypt's iteration count or Argon2id cost for the PIM). false for a PRF the format does not
// offer, on a library failure, or when *cancel (nullptr: never) became true part way.
bool DeriveXtsHeaderKey(VolumeFormat format, HeaderKdf kdf, int pim, const uint8_t* password,
                        size_t passwordLength, const uint8_t* salt, uint8_t* out,
                        const std::atomic<bool>* cancel = nullptr);

// Which data area a decrypted header describes, when the caller takes it: false to pass it by
// (the next chain is tried). *dataOffset and *dataSize come preset to the header's own fields.
using XtsHeaderAccept =
    std::function<bool(const XtsHeaderFields& fields, uint64_t* dataOffset, uint64_t* dataSize)>;

// Decrypts the 512-byte header `raw` with each chain `format` offers, keyed from the header key
// material `derived`; the first whose fields parse with the format's signature and that `accept`
// takes gives the unlocked volume (format, kdf, chain, header version, data area, keyed ciphers).
// null when none does, with *failed set on a library failure.
std::unique_ptr<XtsVolumeKeys> UnlockXtsHeader(const uint8_t* raw, VolumeFormat format,
                                               HeaderKdf kdf, const uint8_t* derived,
                                               const XtsHeaderAccept& accept, bool* failed);

// Whether `format` offers `kdf` and `chain`.
bool FormatOffersKdf(VolumeFormat format, HeaderKdf kdf);
bool FormatOffersChain(VolumeFormat format, int chain);
