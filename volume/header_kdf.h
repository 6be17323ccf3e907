// SPDX-License-Identifier: GPL-3.0-or-later
// Header key derivation of the XTS-era formats: PBKDF2 (RFC 8018) with HMAC over the formats'
// hashes, and Argon2id (RFC 9106), with the iteration counts and PIM rules of each format for
// standard (non-system) volumes.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

enum class HeaderKdf {
  kSha512,
  kSha256,
  kWhirlpool,
  kRipemd160,
  kStreebog,  // GOST R 34.11-2012, 512-bit output
  kBlake2s,   // BLAKE2s-256
  kArgon2id,
};
constexpr int kHeaderKdfCount = 7;

struct HeaderKdfInfo {
  HeaderKdf kdf;
  const char* name;         // "sha512", "sha256", "whirlpool", "ripemd160", "streebog", "blake2s",
                            // "argon2id"
  int gcryptHash;           // libgcrypt hash id for PBKDF2; 0 for Argon2id
  int trueCryptIterations;  // TrueCrypt 5.0-7.1a; 0 when TrueCrypt does not offer it
};
extern const HeaderKdfInfo kHeaderKdfs[kHeaderKdfCount];

// The entry of `kdf`, or of the name; nullptr for an unknown name.
const HeaderKdfInfo& HeaderKdfDetails(HeaderKdf kdf);
const HeaderKdfInfo* FindHeaderKdf(const char* name);

// VeraCrypt's PBKDF2 iteration count for a standard volume: without a PIM (pim 0) 500000, or
// 655331 for RIPEMD-160 (offered until VeraCrypt 1.25.9); with a PIM, 15000 + 1000 * pim.
// 0 for Argon2id or a negative PIM.
uint32_t VeraCryptIterations(HeaderKdf kdf, int pim);

// VeraCrypt's Argon2id cost for a PIM: memory min(64 + 32 * (pim - 1), 1024) MiB; passes
// 3 + (pim - 1) / 3 up to PIM 31, 13 + (pim - 31) above; one lane. pim 0 means the default,
// kArgon2DefaultPim.
struct Argon2Cost {
  uint32_t memoryKiB;
  uint32_t passes;
  uint32_t lanes;
};
constexpr int kArgon2DefaultPim = 12;
Argon2Cost VeraCryptArgon2Cost(int pim);

// PBKDF2-HMAC over the KDF's hash: `outLength` bytes into `out`. An empty password is allowed.
// false for Argon2id, a zero iteration count or a library failure.
bool DerivePbkdf2(HeaderKdf kdf, const uint8_t* password, size_t passwordLength,
                  const uint8_t* salt, size_t saltLength, uint32_t iterations, uint8_t* out,
                  size_t outLength);

// The same, giving up (false) soon after *cancel becomes true; nullptr never cancels. Runs the
// HMAC iterations itself over libgcrypt's HMAC so that a derivation of half a million iterations
// can stop part way.
bool DerivePbkdf2Cancellable(HeaderKdf kdf, const uint8_t* password, size_t passwordLength,
                             const uint8_t* salt, size_t saltLength, uint32_t iterations,
                             uint8_t* out, size_t outLength, const std::atomic<bool>* cancel);

// Bytes of one PBKDF2 output block of `kdf` (its hash's digest); 0 for Argon2id.
size_t Pbkdf2BlockBytes(HeaderKdf kdf);

// Output block `block` (from 1) of PBKDF2-HMAC: bytes (block - 1) * Pbkdf2BlockBytes(kdf) on of
// the derivation, Pbkdf2BlockBytes(kdf) of them into `out`. The blocks are independent chains,
// so one derivation may run on several threads. false as DerivePbkdf2Cancellable.
bool DerivePbkdf2Block(HeaderKdf kdf, const uint8_t* password, size_t passwordLength,
                       const uint8_t* salt, size_t saltLength, uint32_t iterations,
                       uint32_t block, uint8_t* out, const std::atomic<bool>* cancel);

// Argon2id version 0x13 with optional secret and associated data (nullptr / 0 for none).
// false on a library failure (including running out of memory), or when *cancel (nullptr:
// never) is true before a slice: the memory is filled in four slices per pass, and the flag is
// looked at before each, a quarter pass apart. `sliceDone` (may be null) is called after each
// slice with the number done so far.
bool DeriveArgon2id(const uint8_t* password, size_t passwordLength, const uint8_t* salt,
                    size_t saltLength, const Argon2Cost& cost, const uint8_t* secret,
                    size_t secretLength, const uint8_t* associated, size_t associatedLength,
                    uint8_t* out, size_t outLength, const std::atomic<bool>* cancel = nullptr,
                    const std::function<void(uint32_t slicesDone)>& sliceDone = nullptr);

// Estimated seconds of one Argon2id derivation of `cost` on one core of a current machine
// (memory-bound: about 1.5 s per GiB and pass, as measured at 1 GiB).
double Argon2Seconds(const Argon2Cost& cost);
