// SPDX-License-Identifier: GPL-3.0-or-later
#include "volume/hidden_header.h"

#include <cstring>

#include "platform/secure_buffer.h"
#include "volume/be_bytes.h"
#include "volume/cipher_suite.h"
#include "volume/crypto_context.h"
#include "volume/lrw_transform.h"
#include "volume/volume_header.h"

bool ReadHiddenVolumeSize(const uint8_t* hiddenHeader, const char* password, size_t passwordLength,
                          uint64_t* hiddenSize) {
  SecureBuffer derived(256);
  SecureBuffer cipherKeys(kDerivedCipherKeysSize);
  SecureBuffer decrypted(kEncryptedHeaderSize);
  CryptoContextHolder holder;
  CryptoContext* context = holder.get();
  for (int hash = 0; hash < kHashKinds; ++hash) {
    const int hashIndex = find_hash(kHashNames[hash]);
    if (!DeriveHeaderKey(password, passwordLength, hiddenHeader, hashIndex, derived.data()))
      return false;
    std::memcpy(cipherKeys.data(), derived.data() + kDerivedCipherKeysOffset,
                kDerivedCipherKeysSize);
    for (int chain = 0; chain < kChainCount; ++chain) {
      ClearCryptoContext(context);
      context->headerTrial = 1;
      context->hashIndex = hashIndex;
      if (!KeyChain(context, chain, cipherKeys.data(), derived.data())) return false;
      if (!LrwTransform(context, kDecrypt, hiddenHeader + kEncryptedHeaderOffset,
                        decrypted.data(), kEncryptedHeaderSize, 1))
        return false;
      if (std::memcmp(decrypted.data(), "TRUE", 4) == 0) {
        *hiddenSize = LoadBigEndian64(decrypted.data() + kHiddenSizeOffset);
        return true;
      }
    }
  }
  return false;
}
