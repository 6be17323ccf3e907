// SPDX-License-Identifier: GPL-3.0-or-later
#include "volume/volume_header.h"

#include <cstring>
#include <memory>
#include <string>

#include "platform/diagnostics.h"
#include "platform/secure_buffer.h"
#include "volume/be_bytes.h"
#include "volume/cipher_suite.h"
#include "volume/crypto_context.h"
#include "volume/lrw_transform.h"
#include "volume/pbkdf2.h"

namespace {

// Releases the chain's states and forgets its keys, keeping the rest of the record.
void ReleaseChainStates(CryptoContext* context) {
  for (int i = 0; i < context->cipherCount; ++i) ecb_done(&context->cipherState[i]);
  WipeMemory(context->cipherState, sizeof(context->cipherState));
  WipeMemory(context->lrwKey, sizeof(context->lrwKey));
  WipeMemory(context->chainKeys, sizeof(context->chainKeys));
  WipeMemory(context->byteProduct, sizeof(context->byteProduct));
  WipeMemory(context->lowProductBytes, sizeof(context->lowProductBytes));
  context->aesLrwReady = 0;
  WipeMemory(context->aesLrwEncryptKeys, sizeof(context->aesLrwEncryptKeys));
  WipeMemory(context->aesLrwDecryptKeys, sizeof(context->aesLrwDecryptKeys));
  WipeMemory(context->aesLrwOffsets, sizeof(context->aesLrwOffsets));
  WipeMemory(context->aesLrwRunSteps, sizeof(context->aesLrwRunSteps));
}

// Loads the volume's own keys from the accepted header into the context. false when the library
// refused a key.
bool AcceptHeader(CryptoContext* context, int chainId, const uint8_t* decrypted, bool hidden) {
  ReleaseChainStates(context);
  context->dataOffset =
      hidden ? LoadBigEndian64(decrypted + kHiddenSizeOffset) : kStandardDataOffset;
  context->hiddenVolume = hidden ? 1 : 0;
  return KeyChain(context, chainId, decrypted + kDataCipherKeysOffset,
                  decrypted + kDataLrwKeyOffset);
}

}  // namespace

uint64_t HiddenHeaderPosition(uint64_t fileSize) {
  return fileSize >= 2048 ? fileSize - kHiddenTrailerSize : fileSize - kHeaderSize;
}

bool HiddenDataOffset(uint64_t fileSize, uint64_t hiddenSize, uint64_t* offset) {
  if (fileSize < kHiddenTrailerSize || hiddenSize > fileSize - kHiddenTrailerSize) return false;
  *offset = fileSize - hiddenSize - kHiddenTrailerSize;
  return true;
}

bool DeriveHeaderKey(const char* password, size_t passwordLength, const uint8_t* salt,
                     int hashIndex, uint8_t* derived) {
  // An empty password keys HMAC with an all-zero block, the same as a single zero byte would.
  int err = Pbkdf2Hmac(reinterpret_cast<const uint8_t*>(password), passwordLength, salt, kSaltSize,
                       kHashIterations[hashIndex], hashIndex, derived, kDerivedKeySize);
  if (err != CRYPT_OK) {
    ReportDiagnostic(std::string("Error hashing key: ") + error_to_string(err));
    return false;
  }
  return true;
}

std::unique_ptr<CryptoContextHolder> DecryptVolumeHeader(const uint8_t* rawHeaders,
                                                         uint8_t* decrypted, const char* password,
                                                         size_t passwordLength) {
  SecureBuffer derived(256);
  SecureBuffer cipherKeys(kDerivedCipherKeysSize);
  auto holder = std::make_unique<CryptoContextHolder>();
  CryptoContext* context = holder->get();
  bool accepted = false;
  bool failed = false;

  for (int header = 0; header < 2 && !accepted && !failed; ++header) {
    const uint8_t* raw = rawHeaders + header * kHeaderSize;
    for (int hash = 0; hash < kHashKinds && !accepted && !failed; ++hash) {
      ClearCryptoContext(context);
      context->headerTrial = 1;
      context->hashIndex = find_hash(kHashNames[hash]);
      if (!DeriveHeaderKey(password, passwordLength, raw, context->hashIndex, derived.data())) {
        failed = true;
        break;
      }
      std::memcpy(cipherKeys.data(), derived.data() + kDerivedCipherKeysOffset,
                  kDerivedCipherKeysSize);
      for (int chain = 0; chain < kChainCount; ++chain) {
        if (!KeyChain(context, chain, cipherKeys.data(), derived.data())) {
          failed = true;
          break;
        }
        if (!LrwTransform(context, kDecrypt, raw + kEncryptedHeaderOffset, decrypted,
                          kEncryptedHeaderSize, 1)) {
          failed = true;
          break;
        }
        if (std::memcmp(decrypted, "TRUE", 4) == 0) {
          if (AcceptHeader(context, chain, decrypted, header == 1))
            accepted = true;
          else
            failed = true;
          break;
        }
        ReleaseChainStates(context);
      }
    }
  }

  derived.Wipe();
  cipherKeys.Wipe();
  context->headerTrial = 0;
  if (!accepted) return nullptr;  // the holder clears and frees the context
  return holder;
}
