// SPDX-License-Identifier: GPL-3.0-or-later
// LRW: every cipher block is whitened with T = K2 * i in GF(2^128) (16-byte blocks) or GF(2^64)
// (8-byte blocks), i being the block's 64-bit index, and the whole cipher chain runs between
// the two whitenings: C = En(...E1(P ^ T)...) ^ T.
#pragma once
#include <cstddef>
#include <cstdint>

#include "volume/crypto_context.h"

// Transforms floor(length / B) blocks from `input` to `output` (which may be the same buffer);
// trailing bytes are left untouched. Block j has index firstBlock + j (64-bit, wrapping).
// direction: kEncrypt or kDecrypt. While context->headerTrial is 1, decryption stops after the
// first block unless its output begins with "TRUE". false when a cipher call fails (the call
// prints why): the output's blocks are then zeroed, never left partly transformed.
bool LrwTransform(CryptoContext* context, int direction, const uint8_t* input, uint8_t* output,
                  size_t length, uint64_t firstBlock);

// The whitening value K2 * index for the context's LRW key, as B big-endian bytes.
void LrwWhitening(const CryptoContext* context, uint64_t index, uint8_t* out);
