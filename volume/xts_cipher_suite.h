// SPDX-License-Identifier: GPL-3.0-or-later
// The 128-bit block ciphers of the XTS-era volume formats and their chains (cascades). A chain
// named "A-B-C" encrypts each block with C first, then B, then A, each cipher in its own XTS
// pass with its own primary and secondary key.
#pragma once
#include <cstddef>

constexpr int kXtsAes = 0;
constexpr int kXtsSerpent = 1;
constexpr int kXtsTwofish = 2;
constexpr int kXtsCamellia = 3;
constexpr int kXtsKuznyechik = 4;
constexpr int kXtsCipherKinds = 5;

// Bytes of one key (primary or secondary) of any XTS cipher.
constexpr size_t kXtsKeyBytes = 32;
// Bytes of one XTS data unit.
constexpr size_t kXtsUnitBytes = 512;
constexpr int kMaxXtsChainCiphers = 3;

struct XtsCipherInfo {
  const char* name;      // "AES", "Serpent", ...
  const char* tomcrypt;  // LibTomCrypt registry name
  int gcryptAlgorithm;   // libgcrypt cipher id, 0 when libgcrypt lacks the cipher
};
extern const XtsCipherInfo kXtsCiphers[kXtsCipherKinds];

struct XtsChain {
  const char* name;  // as the formats' documentation spells it, e.g. "AES-Twofish-Serpent"
  int cipherCount;
  int cipher[kMaxXtsChainCiphers];  // encryption order: cipher[0] runs first
  bool trueCrypt;                   // offered by TrueCrypt 5.0-7.1a (VeraCrypt offers every chain)
};
extern const XtsChain kXtsChains[];
extern const int kXtsChainCount;

// Index of the chain named `name` (exact spelling), or -1.
int FindXtsChain(const char* name);

// Bytes of key material a chain takes: a primary and a secondary key per cipher. The material is
// laid out as all primary keys (cipher[0]'s first), then all secondary keys in the same order.
size_t XtsChainKeyBytes(int chain);

// Registers the LRW-era ciphers (RegisterCrypto) and then Camellia and Kuznyechik with
// LibTomCrypt. false when a registration fails.
bool RegisterXtsCiphers();
