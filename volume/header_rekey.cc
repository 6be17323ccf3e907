// SPDX-License-Identifier: GPL-3.0-or-later
#include "volume/header_rekey.h"

#include <errno.h>
#include <sys/random.h>
#include <tomcrypt.h>

#include <cstring>
#include <optional>
#include <vector>

#include "platform/host_file.h"
#include "platform/secure_buffer.h"
#include "volume/cipher_suite.h"
#include "volume/crypto_context.h"
#include "volume/lrw_transform.h"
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

// The places of an XTS-era volume's headers: `opened` is the one the trials opened, `other` the
// second one when the layout has it.
struct XtsHeaderPlaces {
  uint64_t opened;
  std::optional<uint64_t> other;
};

XtsHeaderPlaces PlacesOf(const XtsVolumeKeys& keys, uint64_t fileSize) {
  if (keys.headerVersion == kTrueCryptVersion3Header && keys.format == VolumeFormat::kTrueCrypt) {
    return {keys.hidden ? fileSize - kXtsVersion3HiddenTrailer : 0, std::nullopt};
  }
  const uint64_t primary = keys.hidden ? kXtsHiddenHeaderOffset : 0;
  const uint64_t backup =
      fileSize - (keys.hidden ? kXtsHeaderAreaBytes : kXtsBackupAreaBytes);
  if (keys.backupHeader) return {backup, primary};
  return {primary, backup};
}

// The decrypted fields of the header at `position`, which opens with `password` under the
// format, PRF and chain of `keys` (and the trials' PIM).
bool ReadXtsFields(int fd, uint64_t position, const XtsVolumeKeys& keys, int pim,
                   std::span<const uint8_t> password, XtsHeaderFields* fields,
                   std::string* error) {
  SecureBuffer header(kXtsHeaderBytes);
  SecureBuffer derived(kHeaderKeyMaterialBytes);
  if (!ReadAt(fd, position, header.data(), header.size())) {
    *error = "Cannot read the volume header: " + SystemErrorText(errno);
    return false;
  }
  if (!DeriveXtsHeaderKey(keys.format, keys.kdf, pim, password.data(), password.size(),
                          header.data(), derived.data())) {
    *error = "Cannot derive the header key.";
    return false;
  }
  std::string cipherError;
  auto cipher = XtsChainCipher::Create(keys.chain, derived.data(), XtsEngine::kPreferred,
                                       &cipherError);
  const size_t encrypted = kXtsHeaderBytes - kHeaderSaltBytes;
  if (cipher == nullptr ||
      !cipher->Transform(kDecrypt, header.data() + kHeaderSaltBytes, encrypted, 0, encrypted)) {
    *error = "Cannot set up the cipher chain: " + cipherError;
    return false;
  }
  if (ParseXtsHeader(header.data(), fields) != HeaderCheck::kOk) {
    *error = "The volume header changed while it was read.";
    return false;
  }
  return true;
}

// `fields` under a fresh salt and the new header key, as the 512 bytes to write.
bool SealXtsHeader(const XtsHeaderFields& fields, VolumeFormat format, int chain,
                   const NewHeaderKey& next, HeaderKdf kdf, uint8_t* header, std::string* error) {
  SecureBuffer salt(kHeaderSaltBytes);
  SecureBuffer derived(kHeaderKeyMaterialBytes);
  if (!FillRandom(salt.data(), salt.size())) {
    *error = "Cannot get random bytes: " + SystemErrorText(errno);
    return false;
  }
  SerializeXtsHeader(fields, salt.data(), header);
  if (!DeriveXtsHeaderKey(format, kdf, next.pim, next.password.data(), next.password.size(),
                          salt.data(), derived.data())) {
    *error = "Cannot derive the header key.";
    return false;
  }
  std::string cipherError;
  auto cipher =
      XtsChainCipher::Create(chain, derived.data(), XtsEngine::kPreferred, &cipherError);
  const size_t encrypted = kXtsHeaderBytes - kHeaderSaltBytes;
  if (cipher == nullptr ||
      !cipher->Transform(kEncrypt, header + kHeaderSaltBytes, encrypted, 0, encrypted)) {
    *error = "Cannot set up the cipher chain: " + cipherError;
    return false;
  }
  return true;
}

bool CheckNewXtsKey(VolumeFormat format, HeaderKdf kdf, const NewHeaderKey& next,
                    std::string* error) {
  if (!FormatOffersKdf(format, kdf)) {
    *error = std::string("The volume's format does not offer the PRF ") +
             HeaderKdfDetails(kdf).name + ".";
    return false;
  }
  if (next.pim < 0 || (next.pim != 0 && format != VolumeFormat::kVeraCrypt)) {
    *error = "A PIM is a positive number, and only VeraCrypt volumes have one.";
    return false;
  }
  if (next.password.size() > MaxPasswordBytes(format)) {
    *error = "The new password is longer than the volume's format takes (" +
             std::to_string(MaxPasswordBytes(format)) + " bytes).";
    return false;
  }
  return true;
}

RekeyResult RekeyXts(int fd, uint64_t fileSize, std::span<const uint8_t> oldPassword,
                     const XtsTrialOptions& trials, const NewHeaderKey& next,
                     const HeaderWrite& write, RekeyReport* report, std::string* error) {
  std::unique_ptr<XtsVolumeKeys> keys;
  const XtsTrialResult tried =
      TryXtsHeaders(fd, fileSize, oldPassword.data(), oldPassword.size(), trials, &keys, error);
  if (tried == XtsTrialResult::kNoMatch) return RekeyResult::kNoMatch;
  if (tried == XtsTrialResult::kStopped) return RekeyResult::kStopped;
  if (tried != XtsTrialResult::kOpened) return RekeyResult::kFailed;
  HeaderKdf kdf = keys->kdf;
  if (!next.prf.empty()) {
    const HeaderKdfInfo* named = FindHeaderKdf(next.prf.c_str());
    if (named == nullptr) {
      *error = "Unknown PRF: " + next.prf + ".";
      return RekeyResult::kFailed;
    }
    kdf = named->kdf;
  }
  if (!CheckNewXtsKey(keys->format, kdf, next, error)) return RekeyResult::kFailed;

  const XtsHeaderPlaces places = PlacesOf(*keys, fileSize);
  SecureObject<XtsHeaderFields> fields;
  if (!ReadXtsFields(fd, places.opened, *keys, trials.pim, oldPassword, fields.get(), error))
    return RekeyResult::kFailed;
  report->format = keys->format;
  report->hidden = keys->hidden;
  std::vector<uint64_t> order;
  if (places.other) order.push_back(*places.other);
  order.push_back(places.opened);
  SecureBuffer header(kXtsHeaderBytes);
  for (uint64_t position : order) {
    if (!SealXtsHeader(*fields, keys->format, keys->chain, next, kdf, header.data(), error) ||
        !WriteHeaderChecked(fd, write, position, header.data(), error))
      return RekeyResult::kFailed;
    ++report->headersWritten;
  }
  return RekeyResult::kDone;
}

RekeyResult RekeyLrw(int fd, uint64_t fileSize, std::span<const uint8_t> oldPassword,
                     const NewHeaderKey& next, const HeaderWrite& write, RekeyReport* report,
                     std::string* error) {
  if (fileSize < 2 * kHeaderSize) return RekeyResult::kNoMatch;
  const uint64_t hiddenPlace = HiddenHeaderPosition(fileSize);
  uint8_t raw[2 * kHeaderSize];
  if (!ReadAt(fd, 0, raw, kHeaderSize) || !ReadAt(fd, hiddenPlace, raw + kHeaderSize, kHeaderSize)) {
    *error = "Cannot read the volume header: " + SystemErrorText(errno);
    return RekeyResult::kFailed;
  }
  SecureBuffer plain(kEncryptedHeaderSize);
  auto opened = DecryptVolumeHeader(raw, plain.data(),
                                    reinterpret_cast<const char*>(oldPassword.data()),
                                    oldPassword.size());
  if (opened == nullptr) return RekeyResult::kNoMatch;
  int hashIndex = (*opened)->hashIndex;
  if (!next.prf.empty()) {
    hashIndex = -1;
    for (int i = 0; i < kHashKinds; ++i)
      if (next.prf == kHashNames[i]) hashIndex = find_hash(kHashNames[i]);
    if (hashIndex < 0) {
      *error = "TrueCrypt 4 volumes take the hashes rmd160, sha1 and whirlpool.";
      return RekeyResult::kFailed;
    }
  }
  if (next.pim != 0) {
    *error = "A PIM is a positive number, and only VeraCrypt volumes have one.";
    return RekeyResult::kFailed;
  }
  if (next.password.size() > MaxPasswordBytes(VolumeFormat::kTrueCryptLrw)) {
    *error = "The new password is longer than the volume's format takes (64 bytes).";
    return RekeyResult::kFailed;
  }
  SecureBuffer header(kHeaderSize);
  SecureBuffer derived(256);
  if (!FillRandom(header.data(), kSaltSize)) {
    *error = "Cannot get random bytes: " + SystemErrorText(errno);
    return RekeyResult::kFailed;
  }
  if (!DeriveHeaderKey(reinterpret_cast<const char*>(next.password.data()), next.password.size(),
                       header.data(), hashIndex, derived.data())) {
    *error = "Cannot derive the header key.";
    return RekeyResult::kFailed;
  }
  CryptoContextHolder headerContext;
  if (!KeyChain(headerContext.get(), (*opened)->chainId, derived.data() + kDerivedCipherKeysOffset,
                derived.data()) ||
      !LrwTransform(headerContext.get(), kEncrypt, plain.data(),
                    header.data() + kEncryptedHeaderOffset, kEncryptedHeaderSize, 1)) {
    *error = "Cannot set up the cipher chain.";
    return RekeyResult::kFailed;
  }
  report->format = VolumeFormat::kTrueCryptLrw;
  report->hidden = (*opened)->hiddenVolume != 0;
  const uint64_t position = report->hidden ? hiddenPlace : 0;
  if (!WriteHeaderChecked(fd, write, position, header.data(), error)) return RekeyResult::kFailed;
  report->headersWritten = 1;
  return RekeyResult::kDone;
}

}  // namespace

HeaderWrite FileHeaderWrite(int fd) {
  return [fd](uint64_t position, const uint8_t* bytes, size_t length) {
    return WriteAt(fd, position, bytes, length) && SyncFileData(fd);
  };
}

bool WriteHeaderChecked(int fd, const HeaderWrite& write, uint64_t position, const uint8_t* header,
                  std::string* error) {
  if (!write(position, header, kXtsHeaderBytes)) {
    *error = "Cannot write the volume header: " + SystemErrorText(errno);
    return false;
  }
  uint8_t back[kXtsHeaderBytes];
  if (!ReadAt(fd, position, back, sizeof back)) {
    *error = "Cannot read the volume header back: " + SystemErrorText(errno);
    return false;
  }
  if (std::memcmp(back, header, kXtsHeaderBytes) != 0) {
    *error = "The volume header read back differs from the one written.";
    return false;
  }
  return true;
}

RekeyResult RekeyVolumeHeaders(int fd, uint64_t fileSize, std::span<const uint8_t> oldPassword,
                               const RekeyTrials& trials, const NewHeaderKey& next,
                               const HeaderWrite& write, RekeyReport* report,
                               std::string* error) {
  *report = RekeyReport();
  if (RegisterCrypto() != 0 || !RegisterXtsCiphers()) {
    *error = "Cannot register the ciphers.";
    return RekeyResult::kFailed;
  }
  if (trials.lrw && !trials.xts.backup) {
    const RekeyResult lrw = RekeyLrw(fd, fileSize, oldPassword, next, write, report, error);
    if (lrw != RekeyResult::kNoMatch) return lrw;
  }
  if (!trials.xts.trueCrypt && !trials.xts.veraCrypt) return RekeyResult::kNoMatch;
  return RekeyXts(fd, fileSize, oldPassword, trials.xts, next, write, report, error);
}
