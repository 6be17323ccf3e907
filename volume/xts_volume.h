// An unlocked volume of the XTS-era formats, and the header trials that unlock one.
//
// A header opens when, for some PRF and chain, its decrypted bytes carry the format's signature,
// both checksums match and the data area it describes lies inside the file after the header.
// The PRF and the chain are not stored anywhere, so every allowed pair is tried: one key
// derivation per header slot, format and PRF (the expensive part), then every chain on the
// derived key. Derivations run on all cores, cheapest first, and the first header that opens
// ends the trials.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "volume/header_kdf.h"
#include "volume/volume_format.h"
#include "volume/xts_transform.h"

// The master keys keyed into the chain, and where the volume lies. The cipher (and its twin, keyed
// alike for a second thread) hold the only copies of the keys; they wipe them when destroyed.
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
  std::unique_ptr<XtsChainCipher> twin;  // may be null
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
  int threads = 0;                     // workers; 0 = one per core
  // Called on the calling thread after each finished derivation (done of total).
  std::function<void(int done, int total)> progress;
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

// Whether `format` offers `kdf` and `chain`.
bool FormatOffersKdf(VolumeFormat format, HeaderKdf kdf);
bool FormatOffersChain(VolumeFormat format, int chain);
