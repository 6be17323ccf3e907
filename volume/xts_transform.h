// SPDX-License-Identifier: GPL-3.0-or-later
// XTS (IEEE 1619) over a chain of 128-bit block ciphers: data unit n of a buffer is encrypted
// block by block as C = E_K1(P ^ T) ^ T, with T = E_K2(n) * a^j for block j of the unit (n as a
// 128-bit little-endian number, a the element x of GF(2^128) mod x^128 + x^7 + x^2 + x + 1).
// A chain runs one such pass per cipher, each with its own key pair.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "volume/cipher_suite.h"  // kEncrypt, kDecrypt
#include "volume/xts_cipher_suite.h"

// Which implementation carries a cipher's XTS pass.
enum class XtsEngine {
  kPreferred,   // per cipher and direction, the engine measured fastest here (MeasuredXtsEngine)
  kLibgcrypt,   // libgcrypt's XTS mode (the ciphers libgcrypt has)
  kGeneric,     // this program's XTS over the registered LibTomCrypt descriptor (ECB per unit)
  kOwnCipher,   // this program's XTS over this program's own cipher code where the registry
                // holds a library's (Serpent while the fast routes are registered)
  kAesVaes512,  // AES only: the fused VAES kernel on AVX-512 (volume/aes_xts_vaes512.h)
};
constexpr XtsEngine kXtsEngines[] = {XtsEngine::kLibgcrypt, XtsEngine::kGeneric,
                                     XtsEngine::kOwnCipher, XtsEngine::kAesVaes512};

// "libgcrypt", "generic", "own cipher", "VAES 512-bit" ("measured" for kPreferred).
const char* XtsEngineName(XtsEngine engine);

// true when `engine` can carry cipher `cipher` (kXtsAes ...) in this process; always true for
// kPreferred. RegisterXtsCiphers must have succeeded before.
bool XtsEngineRuns(int cipher, XtsEngine engine);

// One cipher keyed for XTS.
class XtsPass {
 public:
  virtual ~XtsPass() = default;
  // Transforms length / unitBytes data units in place, the first numbered firstUnit.
  virtual bool Run(int direction, uint8_t* data, size_t length, uint64_t firstUnit,
                   size_t unitBytes) = 0;
};

// A chain keyed for XTS. One instance serves one thread at a time (the generic engine keeps a
// scratch buffer); key one per worker for parallel use.
class XtsChainCipher {
 public:
  // `keys` holds XtsChainKeyBytes(chain) bytes laid out as XtsChainKeyBytes describes. Every
  // cipher runs on `engine` (a test's choice), or with kPreferred on the engine measured fastest
  // for it in each direction. nullptr (with *error set) for an unknown chain, an engine that
  // cannot carry one of its ciphers (XtsEngineRuns), an unregistered cipher or a library failure.
  // RegisterXtsCiphers must have succeeded before.
  static std::unique_ptr<XtsChainCipher> Create(int chain, const uint8_t* keys, XtsEngine engine,
                                                std::string* error);

  // Transforms `length` bytes in place (a whole number of data units of unitBytes, a multiple of
  // 16), unit numbers counting up from firstUnit. Encryption runs the passes in chain order,
  // decryption in reverse. false after a library error (the buffer is then undefined).
  bool Transform(int direction, uint8_t* data, size_t length, uint64_t firstUnit,
                 size_t unitBytes = kXtsUnitBytes);

  int chain() const { return chain_; }
  // The engine that carries the chain's cipher at `position` (encryption order) in `direction`.
  XtsEngine engine(int position, int direction) const { return engines_[position][direction]; }

 private:
  int chain_ = -1;
  // passes_[i][direction] points into owned_: one pass serves both directions when one engine
  // does.
  std::unique_ptr<XtsPass> owned_[2 * kMaxXtsChainCiphers];
  XtsPass* passes_[kMaxXtsChainCiphers][2] = {};
  XtsEngine engines_[kMaxXtsChainCiphers][2] = {};
  int count_ = 0;
};
