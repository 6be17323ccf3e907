// SPDX-License-Identifier: GPL-3.0-or-later
// The fused AES-LRW loop for each register width (volume/aes_lrw_kernel.h), one file each, each
// built for its own instruction set: call one only where the CPU has that set (aes_lrw.cc checks).
#pragma once
#include <cstddef>
#include <cstdint>

struct CryptoContext;

// AES-NI, one block per register.
void AesLrwAesNi(const CryptoContext* context, int direction, const uint8_t* in, uint8_t* out,
                 size_t blocks, uint64_t firstBlock);
// VAES on AVX2 registers, two blocks per register.
void AesLrwVaes256(const CryptoContext* context, int direction, const uint8_t* in, uint8_t* out,
                   size_t blocks, uint64_t firstBlock);
// VAES on AVX-512 registers, four blocks per register.
void AesLrwVaes512(const CryptoContext* context, int direction, const uint8_t* in, uint8_t* out,
                   size_t blocks, uint64_t firstBlock);
