// SPDX-License-Identifier: GPL-3.0-or-later
// The registered ciphers and hashes, the eleven cipher chains of the LRW-era volume format, and
// one-block cipher calls through the library's ECB mode.
#pragma once
#include <tomcrypt.h>

#include <cstddef>
#include <cstdint>

// Cipher registry indices, fixed by the registration order of RegisterCrypto.
constexpr int kAesIndex = 0;
constexpr int kBlowfishIndex = 1;
constexpr int kCast5Index = 2;
constexpr int kSerpentIndex = 3;
constexpr int kTwofishIndex = 4;
constexpr int kTripleDesIndex = 5;
constexpr int kCipherKinds = 6;

// Hash registry indices and the PBKDF2 iteration count each hash is used with.
constexpr int kRmd160Index = 0;
constexpr int kSha1Index = 1;
constexpr int kWhirlpoolIndex = 2;
constexpr int kHashKinds = 3;
extern const char* const kHashNames[kHashKinds];  // "rmd160", "sha1", "whirlpool"
extern const int kHashIterations[kHashKinds];     // 2000, 2000, 1000

// Directions of CipherBlock and LrwTransform.
constexpr int kEncrypt = 0;
constexpr int kDecrypt = 1;

constexpr int kMaxChainCiphers = 3;
constexpr int kChainCount = 11;

// One cipher chain: ciphers in encryption order, key bytes per cipher, block size.
struct CipherChain {
  int cipherCount;
  int cipherIndex[kMaxChainCiphers];
  int keyLength;
  int blockSize;
  const char* name;  // e.g. "Serpent-Twofish-AES"
};

// Chains 0..10. Chains 0-5 are the single ciphers of the same registry index.
extern const CipherChain kCipherChains[kChainCount];

// The code that runs the ciphers, chosen once per process: the fastest routes measured
// (libgcrypt's bulk code, libcrypto's AES, the AES-LRW code below) unless the environment
// variable VAULTLENS_CIPHER_ROUTES is "reference", which keeps LibTomCrypt's descriptors, ours
// for Serpent and the general LRW loop (the test suite runs both).
bool FastCipherRoutes();

// Registers the six ciphers, then the three hashes, in the order of the indices above.
// 0 on success (also when already registered); -1 when a registration fails or an entry does not
// land on its fixed index.
int RegisterCrypto();

// One block through the ECB state: direction 0 encrypts, 1 decrypts. For Blowfish the bytes of
// each 4-byte half of `input` are reversed before the cipher (in place: pass a working copy) and
// those of `output` after it, so Blowfish reads its halves little-endian. false after a library
// error, which goes to ReportDiagnostic.
bool CipherBlock(int direction, uint8_t* input, uint8_t* output, int blockLength,
                 symmetric_ECB* state);

// CipherBlock over `length` bytes in place (a whole number of blocks), with one library call.
bool CipherBlocksInPlace(int direction, uint8_t* data, size_t length, symmetric_ECB* state);

// out = CipherBlocksInPlace(in ^ pre) ^ post over `length` bytes (a whole number of blocks), with
// the XORs folded into the route's own passes over the data where it makes any. A null `pre`
// or `post` means no XOR there; a null `state` is the identity. `in` and `out` may be the same
// buffer. false after a library error, which goes to ReportDiagnostic.
bool CipherBlocksWhitened(int direction, const uint8_t* in, uint8_t* out, size_t length,
                          const uint8_t* pre, const uint8_t* post, symmetric_ECB* state);
