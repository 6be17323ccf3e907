// SPDX-License-Identifier: GPL-3.0-or-later
// XTS-AES-256 with VAES on AVX-512 registers: four blocks per register, a 512-byte data unit in
// eight registers. The round keys of both directions and of the tweak key are expanded once into
// an AesXtsKeys (which the caller keeps in locked memory); the tweaks of a unit are made in the
// registers, T * a^4 per register from the one before.
#pragma once
#include <cstddef>
#include <cstdint>

struct AesXtsKeys {
  alignas(16) uint8_t encrypt[15][16];  // data key K1, encryption order
  alignas(16) uint8_t decrypt[15][16];  // K1 for the equivalent inverse cipher
  alignas(16) uint8_t tweak[15][16];    // tweak key K2, encryption order
};

// true when the CPU (and its operating system) runs the kernel: AES-NI, VAES and AVX-512F.
bool AesXtsVaes512Runs();

// Expands K1 (32 bytes) and K2 (32 bytes) into `keys`. Only where AesXtsVaes512Runs().
void SetAesXtsKeys(AesXtsKeys* keys, const uint8_t* key1, const uint8_t* key2);

// Transforms `units` data units of 512 bytes in place, the first numbered firstUnit (numbers
// wrap at 2^64 like the unit counter). Only where AesXtsVaes512Runs().
void AesXtsVaes512(const AesXtsKeys* keys, int direction, uint8_t* data, size_t units,
                   uint64_t firstUnit);
