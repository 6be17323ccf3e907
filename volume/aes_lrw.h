// SPDX-License-Identifier: GPL-3.0-or-later
// LRW over AES alone with the CPU's AES instructions, the whitening folded into the cipher: for
// C = E(P ^ T) ^ T the first round key becomes K0 ^ T and the last K14 ^ T (decryption likewise),
// so a block costs the rounds and two XORs of round keys. T = K2 * i is K2 * base ^ K2 * j for
// the aligned run of 32 blocks (base = i with its low five bits clear, j = i - base), from a
// 32-entry table per key; K2 * base moves from one run to the next by one XOR from a second table.
#pragma once
#include <cstddef>
#include <cstdint>

struct CryptoContext;

// The instruction sets the fused code comes in, by register width.
enum class AesLrwEngine {
  kAesNi,    // AES-NI, one block per instruction
  kVaes256,  // VAES with AVX2, two blocks per instruction
  kVaes512,  // VAES with AVX-512, four blocks per instruction
};

// true when the CPU has the AES instructions and the fast routes are chosen (FastCipherRoutes).
bool AesLrwAvailable();

// true when this CPU (and its operating system) runs `engine`.
bool AesLrwEngineRuns(AesLrwEngine engine);

// The engine AesLrwTransform uses: the fastest this CPU runs, unless UseAesLrwEngine chose one.
AesLrwEngine CurrentAesLrwEngine();

// Makes AesLrwTransform use `engine` from now on, process-wide (tests and the benchmark compare
// the engines). false, changing nothing, when the CPU does not run it.
bool UseAesLrwEngine(AesLrwEngine engine);

// "AES-NI", "VAES 256-bit" or "VAES 512-bit".
const char* AesLrwEngineName(AesLrwEngine engine);

// Expands a 256-bit AES key into the round keys of encryption and of the equivalent inverse
// cipher (15 each). Only where AesLrwEngineRuns(AesLrwEngine::kAesNi).
void ExpandAes256Keys(const uint8_t* key, uint8_t (*encrypt)[16], uint8_t (*decrypt)[16]);

// Expands the 256-bit AES key of an AES-only chain into the context (both directions) and builds
// the offset tables from the context's LRW key, which must be set first; sets aesLrwReady.
// Everything lands in the context, which lives in locked memory and is wiped when cleared.
void SetAesLrwKeys(CryptoContext* context, const uint8_t* aesKey);

// LRW over `blocks` 16-byte blocks, block j having index firstBlock + j; in and out may be the
// same buffer. Requires aesLrwReady.
void AesLrwTransform(const CryptoContext* context, int direction, const uint8_t* in, uint8_t* out,
                     size_t blocks, uint64_t firstBlock);
