// SPDX-License-Identifier: GPL-3.0-or-later
#include "volume/crypto_context.h"

#include <cstring>
#include <string>

#include "platform/diagnostics.h"
#include "volume/aes_lrw.h"
#include "volume/be_bytes.h"

namespace {

// Multiplies by x, reducing by x^128 + x^7 + x^2 + x + 1 or x^64 + x^4 + x^3 + x + 1.
FieldElement TimesX(FieldElement a, int blockSize) {
  if (blockSize == 16) {
    const bool carry = (a.hi >> 63) != 0;
    a.hi = a.hi << 1 | a.lo >> 63;
    a.lo <<= 1;
    if (carry) a.lo ^= 0x87;
  } else {
    const bool carry = (a.lo >> 63) != 0;
    a.lo <<= 1;
    if (carry) a.lo ^= 0x1B;
  }
  return a;
}

FieldElement Xor(FieldElement a, FieldElement b) { return {a.hi ^ b.hi, a.lo ^ b.lo}; }

}  // namespace

void SetLrwKey(CryptoContext* context, const uint8_t* key, int blockSize) {
  std::memset(context->lrwKey, 0, sizeof(context->lrwKey));
  std::memcpy(context->lrwKey, key, static_cast<size_t>(blockSize));
  context->blockSize = blockSize;

  FieldElement power = blockSize == 16 ? FieldElement{LoadBigEndian64(context->lrwKey),
                                                      LoadBigEndian64(context->lrwKey + 8)}
                                       : FieldElement{0, LoadBigEndian64(context->lrwKey)};
  // power runs through K2 * x^k for k = 0..63, the products of the single index bits.
  for (int byte = 0; byte < 8; ++byte) {
    FieldElement* table = context->byteProduct[byte];
    table[0] = {0, 0};
    for (int bit = 0; bit < 8; ++bit) {
      // Values whose top set bit is `bit` extend the ones below by this bit's product.
      const int step = 1 << bit;
      for (int v = 0; v < step; ++v) table[step + v] = Xor(table[v], power);
      power = TimesX(power, blockSize);
    }
  }
  for (int v = 0; v < 256; ++v) {
    const FieldElement& p = context->byteProduct[0][v];
    uint8_t* bytes = context->lowProductBytes[v];
    std::memset(bytes, 0, 16);
    if (blockSize == 16) {
      StoreBigEndian64(bytes, p.hi);
      StoreBigEndian64(bytes + 8, p.lo);
    } else {
      StoreBigEndian64(bytes, p.lo);
    }
  }
}

bool KeyChain(CryptoContext* context, int chainId, const uint8_t* cipherKeys,
              const uint8_t* lrwKey) {
  const CipherChain& chain = kCipherChains[chainId];
  const size_t keyBytes = static_cast<size_t>(chain.keyLength) * chain.cipherCount;
  if (keyBytes > sizeof(context->chainKeys)) {
    ReportDiagnostic("ecb_start error: key too long");
    return false;
  }
  std::memcpy(context->chainKeys, cipherKeys, keyBytes);
  context->chainId = chainId;
  context->aesLrwReady = 0;  // a context may be keyed again with another chain
  context->cipherCount = chain.cipherCount;
  for (int i = 0; i < kMaxChainCiphers; ++i) {
    context->cipherIndex[i] = i < chain.cipherCount ? chain.cipherIndex[i] : 0;
  }
  SetLrwKey(context, lrwKey, chain.blockSize);
  for (int i = 0; i < chain.cipherCount; ++i) {
    int err = ecb_start(chain.cipherIndex[i], cipherKeys + i * chain.keyLength, chain.keyLength, 0,
                        &context->cipherState[i]);
    if (err != CRYPT_OK) {
      ReportDiagnostic(std::string("ecb_start error: ") + error_to_string(err));
      return false;
    }
  }
  // AES alone, or first or last in a chain, runs with the whitening folded into it (see
  // LrwTransform for the cascades).
  const int last = chain.cipherCount - 1;
  const int aesAt = chain.cipherIndex[0] == kAesIndex      ? 0
                    : chain.cipherIndex[last] == kAesIndex ? last
                                                           : -1;
  if (aesAt >= 0 && chain.keyLength == 32 && AesLrwAvailable()) {
    SetAesLrwKeys(context, cipherKeys + aesAt * chain.keyLength);
    context->aesLrwPosition = aesAt;
  }
  return true;
}

bool KeyTwin(const CryptoContext& from, CryptoContext* twin) {
  if (!KeyChain(twin, from.chainId, from.chainKeys, from.lrwKey)) return false;
  twin->hashIndex = from.hashIndex;
  twin->dataOffset = from.dataOffset;
  twin->hiddenVolume = from.hiddenVolume;
  return true;
}

void ClearCryptoContext(CryptoContext* context) {
  for (int i = 0; i < context->cipherCount && i < kMaxChainCiphers; ++i) {
    if (cipher_is_valid(context->cipherState[i].cipher) == CRYPT_OK) {
      ecb_done(&context->cipherState[i]);
    }
  }
  WipeMemory(context, sizeof(*context));
}
