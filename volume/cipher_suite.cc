// SPDX-License-Identifier: GPL-3.0-or-later
#include "volume/cipher_suite.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "platform/diagnostics.h"
#include "volume/aes_cipher.h"
#include "volume/gcrypt_block_cipher.h"
#include "volume/serpent.h"

const char* const kHashNames[kHashKinds] = {"rmd160", "sha1", "whirlpool"};
const int kHashIterations[kHashKinds] = {2000, 2000, 1000};

const CipherChain kCipherChains[kChainCount] = {
    {1, {kAesIndex, 0, 0}, 32, 16, "AES"},
    {1, {kBlowfishIndex, 0, 0}, 56, 8, "Blowfish"},
    {1, {kCast5Index, 0, 0}, 16, 8, "CAST5"},
    {1, {kSerpentIndex, 0, 0}, 32, 16, "Serpent"},
    {1, {kTwofishIndex, 0, 0}, 32, 16, "Twofish"},
    {1, {kTripleDesIndex, 0, 0}, 24, 8, "Triple DES"},
    {2, {kTwofishIndex, kAesIndex, 0}, 32, 16, "Twofish-AES"},
    {3, {kSerpentIndex, kTwofishIndex, kAesIndex}, 32, 16, "Serpent-Twofish-AES"},
    {2, {kAesIndex, kSerpentIndex, 0}, 32, 16, "AES-Serpent"},
    {3, {kAesIndex, kTwofishIndex, kSerpentIndex}, 32, 16, "AES-Twofish-Serpent"},
    {2, {kSerpentIndex, kTwofishIndex, 0}, 32, 16, "Serpent-Twofish"},
};

namespace {

// Reverses the byte order inside every 4-byte group of `data` (a loop the compiler turns into
// byte shuffles over whole vector registers).
void SwapWordBytes(uint8_t* data, size_t length) {
  for (size_t i = 0; i + 4 <= length; i += 4) {
    uint32_t word;
    std::memcpy(&word, data + i, 4);
    word = __builtin_bswap32(word);
    std::memcpy(data + i, &word, 4);
  }
}

void ReportCipherError(int direction, int err) {
  ReportDiagnostic(
      std::string(direction == kEncrypt ? "ecb_encrypt error: " : "ecb_decrypt error: ") +
      error_to_string(err));
}

bool RunEcb(int direction, const uint8_t* in, uint8_t* out, size_t length, symmetric_ECB* state) {
  int err = direction == kEncrypt ? ecb_encrypt(in, out, length, state)
                                  : ecb_decrypt(in, out, length, state);
  if (err != CRYPT_OK) {
    ReportCipherError(direction, err);
    return false;
  }
  return true;
}

// out = a ^ b (b may be null: a copy), 8 bytes at a time; a partial last word is left alone.
void XorWords(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t length) {
  if (b == nullptr) {
    if (out != a) std::memmove(out, a, length);
    return;
  }
  for (size_t i = 0; i + 8 <= length; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    x ^= y;
    std::memcpy(out + i, &x, 8);
  }
}

}  // namespace

bool FastCipherRoutes() {
  static const bool fast = [] {
    const char* routes = std::getenv("VAULTLENS_CIPHER_ROUTES");
    return routes == nullptr || std::string(routes) != "reference";
  }();
  return fast;
}

int RegisterCrypto() {
  // bench/crypto_bench measures every route beside the reference descriptors.
  const struct ltc_cipher_descriptor* reference[kCipherKinds] = {
      &aes_evp_desc, &blowfish_desc, &cast5_desc, &serpent_desc, &twofish_desc, &des3_desc};
  const struct ltc_cipher_descriptor* fast[kCipherKinds] = {
      &aes_evp_desc,        &blowfish_gcrypt_desc, &cast5_gcrypt_desc,
      &serpent_gcrypt_desc, &twofish_gcrypt_desc,  &des3_gcrypt_desc};
  const struct ltc_cipher_descriptor* const* ciphers = FastCipherRoutes() ? fast : reference;
  for (int i = 0; i < kCipherKinds; ++i) {
    if (register_cipher(ciphers[i]) != i) return -1;
  }
  const struct ltc_hash_descriptor* hashes[kHashKinds] = {&rmd160_desc, &sha1_desc,
                                                          &whirlpool_desc};
  for (int i = 0; i < kHashKinds; ++i) {
    if (register_hash(hashes[i]) != i) return -1;
  }
  return 0;
}

bool CipherBlock(int direction, uint8_t* input, uint8_t* output, int blockLength,
                 symmetric_ECB* state) {
  const bool blowfish = state->cipher == kBlowfishIndex;
  const size_t length = static_cast<size_t>(blockLength);
  if (blowfish) SwapWordBytes(input, length);
  bool ok = RunEcb(direction, input, output, length, state);
  if (blowfish) SwapWordBytes(output, length);
  return ok;
}

bool CipherBlocksInPlace(int direction, uint8_t* data, size_t length, symmetric_ECB* state) {
  return CipherBlocksWhitened(direction, data, data, length, nullptr, nullptr, state);
}

bool CipherBlocksWhitened(int direction, const uint8_t* in, uint8_t* out, size_t length,
                          const uint8_t* pre, const uint8_t* post, symmetric_ECB* state) {
  if (state == nullptr) {
    XorWords(in, pre, out, length);
    if (post != nullptr) XorWords(out, post, out, length);
    return true;
  }
  const bool blowfish = state->cipher == kBlowfishIndex;
  if (IsGcryptRoute(state->cipher)) {
    // The libgcrypt routes copy their input once anyway; the XORs and Blowfish's byte order
    // ride on that copy and on the pass after the library call.
    const int err = GcryptWhitenedBlocks(direction == kDecrypt, in, out, length, pre, post,
                                         blowfish, &state->key);
    if (err != CRYPT_OK) {
      ReportCipherError(direction, err);
      return false;
    }
    return true;
  }
  XorWords(in, pre, out, length);
  if (blowfish) SwapWordBytes(out, length);
  const bool ok = RunEcb(direction, out, out, length, state);
  if (blowfish) SwapWordBytes(out, length);
  if (post != nullptr) XorWords(out, post, out, length);
  return ok;
}
