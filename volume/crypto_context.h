// SPDX-License-Identifier: GPL-3.0-or-later
// The unlocked volume: cipher states of the chain, the LRW key with its multiplication tables,
// and where the data area lies. Every user owns its own instances (a CryptoContextHolder): the
// header trials hand the accepted one to their caller, the open container keeps it in its record
// and its sector device works with it, the container builder keys private ones. Nothing here is
// process-wide, so any number of volumes may be unlocked at once.
#pragma once
#include <tomcrypt.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/secure_buffer.h"
#include "volume/cipher_suite.h"

// An element of GF(2^128) (or of GF(2^64) in `lo` alone) as a big-endian integer: bit k is the
// coefficient of x^k.
struct FieldElement {
  uint64_t hi;
  uint64_t lo;
};

// Bytes the transform whitens and ciphers per pass of the chain.
constexpr size_t kLrwGroupBytes = 4096;

struct CryptoContext {
  symmetric_ECB cipherState[kMaxChainCiphers];  // only the first cipherCount are keyed
  uint8_t lrwKey[16];  // K2 as stored in the header (not reflected); 8 bytes used when B = 8
  // The chain's keys as KeyChain was given them, so that a twin for another thread can be keyed.
  uint8_t chainKeys[kMaxChainCiphers * 64];
  int chainId;
  int cipherIndex[kMaxChainCiphers];
  int cipherCount;
  int hashIndex;
  uint64_t dataOffset;  // host file position of data sector 0
  int hiddenVolume;     // 1 when the hidden header opened
  int headerTrial;      // 1 while header trials run: decryption stops after a block without "TRUE"

  // Transform state derived from lrwKey (see LrwTransform).
  int blockSize;                      // B: 16 or 8; 0 while no LRW key is set
  FieldElement byteProduct[8][256];   // K2 times (v << 8p) for index byte p with value v
  // byteProduct[0] in memory byte order (big-endian words; the first 8 bytes when B = 8), so
  // that the whitening of a run of blocks is one XOR per word.
  alignas(16) uint8_t lowProductBytes[256][16];
  uint8_t whitening[kLrwGroupBytes];  // whitening values of the current group

  // AES with the AES instructions (volume/aes_lrw.h), alone or at either end of a chain (at
  // chain position aesLrwPosition), whitening included: round keys of both directions,
  // K2 * j for j < 32 and K2 * ((2^(t+1) - 1) << 5), the step from one aligned run of 32 blocks
  // to the next when its number has t trailing ones, in memory byte order; set only where
  // aesLrwReady is 1.
  int aesLrwReady;
  int aesLrwPosition;
  alignas(16) uint8_t aesLrwEncryptKeys[15][16];
  alignas(16) uint8_t aesLrwDecryptKeys[15][16];
  alignas(16) uint8_t aesLrwOffsets[32][16];
  alignas(16) uint8_t aesLrwRunSteps[59][16];
};

// Sets lrwKey to the first `blockSize` bytes of `key` (rest zero) and builds the transform's
// tables for it. blockSize is 16 or 8.
void SetLrwKey(CryptoContext* context, const uint8_t* key, int blockSize);

// Keys chain `chainId` into the context: cipher i gets cipherKeys[i*K .. i*K+K-1] with the
// default rounds; the LRW key is lrwKey[0 .. B-1]. Sets chainId, cipherIndex, cipherCount.
// true when every cipher is keyed; false on a library error, which is printed as
// "ecb_start error: %s\n", with the remaining ciphers left unkeyed.
[[nodiscard]] bool KeyChain(CryptoContext* context, int chainId, const uint8_t* cipherKeys,
              const uint8_t* lrwKey);

// Keys `twin` with the chain and LRW key of the keyed context `from` and takes its data area
// place, so that both transform the same sectors alike (a context serves one thread at a time).
// false as for KeyChain.
[[nodiscard]] bool KeyTwin(const CryptoContext& from, CryptoContext* twin);

// Releases the cipher states through the library and zeros the whole record.
void ClearCryptoContext(CryptoContext* context);

// A context in locked memory, cleared (states released, bytes wiped) when it dies.
class CryptoContextHolder {
 public:
  CryptoContextHolder() = default;
  ~CryptoContextHolder() { ClearCryptoContext(object_.get()); }
  CryptoContextHolder(const CryptoContextHolder&) = delete;
  CryptoContextHolder& operator=(const CryptoContextHolder&) = delete;
  CryptoContext* get() { return object_.get(); }
  const CryptoContext* get() const { return object_.get(); }
  CryptoContext* operator->() { return object_.get(); }
  const CryptoContext* operator->() const { return object_.get(); }

 private:
  SecureObject<CryptoContext> object_;
};
