// SPDX-License-Identifier: GPL-3.0-or-later
#include "volume/lrw_transform.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "volume/aes_lrw.h"
#include "volume/be_bytes.h"

namespace {

// K2 * index from the per-byte product tables.
FieldElement Multiply(const CryptoContext* context, uint64_t index) {
  FieldElement t{0, 0};
  for (int byte = 0; byte < 8; ++byte) {
    const FieldElement& p = context->byteProduct[byte][(index >> (8 * byte)) & 0xFF];
    t.hi ^= p.hi;
    t.lo ^= p.lo;
  }
  return t;
}

void Store64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// The word whose bytes in memory are v's big-endian bytes.
uint64_t ToBigEndian(uint64_t v) {
  if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(v);
  return v;
}

void StoreElement(const FieldElement& t, int blockSize, uint8_t* out) {
  if (blockSize == 16) {
    StoreBigEndian64(out, t.hi);
    StoreBigEndian64(out + 8, t.lo);
  } else {
    StoreBigEndian64(out, t.lo);
  }
}

// The whitening values of blocks index .. index + count - 1 into `out`, in memory byte order
// (big-endian words). Within a run of 256 blocks sharing the upper index bytes,
// K2 * i = K2 * (i & ~0xFF) ^ K2 * (i & 0xFF), the second term straight from the table of the
// lowest index byte kept in memory byte order: one XOR per word, and no value depends on the one
// before.
void FillWhitening(const CryptoContext* context, uint64_t index, size_t count, bool wide,
                   uint8_t* out) {
  for (size_t j = 0; j < count;) {
    const uint64_t i = index + j;
    const FieldElement high = Multiply(context, i & ~uint64_t{0xFF});
    const uint8_t* low = context->lowProductBytes[i & 0xFF];
    const size_t run = std::min<size_t>(count - j, 256 - (i & 0xFF));
    if (wide) {
      const uint64_t h0 = ToBigEndian(high.hi), h1 = ToBigEndian(high.lo);
      for (size_t k = 0; k < run; ++k, out += 16, low += 16) {
        Store64(out, h0 ^ Load64(low));
        Store64(out + 8, h1 ^ Load64(low + 8));
      }
    } else {
      const uint64_t h = ToBigEndian(high.lo);
      for (size_t k = 0; k < run; ++k, out += 8, low += 16) Store64(out, h ^ Load64(low));
    }
    j += run;
  }
}

// The chain between the whitenings over one group of blocks firstBlock ..: the first cipher
// reads `in` XOR the whitening, the last XORs it into `out`, and the ones between work in place
// in `out`. Where AES at an end of the chain runs with the whitening folded in (it makes
// E(X ^ T) ^ T), its neighbour takes the extra T off with an XOR of its own on that side, which
// the libgcrypt routes fold into the copy they make anyway. false as soon as one cipher call
// fails.
bool RunChain(CryptoContext* context, int direction, const uint8_t* in, uint8_t* out,
              size_t length, uint64_t firstBlock) {
  const uint8_t* whitening = context->whitening;
  const int count = context->cipherCount;
  if (count == 0)
    return CipherBlocksWhitened(direction, in, out, length, whitening, whitening, nullptr);
  int fused = -1;  // the step the fused AES code takes
  if (context->aesLrwReady == 1) {
    fused = direction == kEncrypt ? context->aesLrwPosition : count - 1 - context->aesLrwPosition;
  }
  for (int step = 0; step < count; ++step) {
    const uint8_t* from = step == 0 ? in : out;
    if (step == fused) {
      AesLrwTransform(context, direction, from, out, length / 16, firstBlock);
      continue;
    }
    const int c = direction == kEncrypt ? step : count - 1 - step;
    const bool pre = step == 0 || step - 1 == fused;
    const bool post = step == count - 1 || step + 1 == fused;
    if (!CipherBlocksWhitened(direction, from, out, length, pre ? whitening : nullptr,
                              post ? whitening : nullptr, &context->cipherState[c]))
      return false;
  }
  return true;
}

}  // namespace

void LrwWhitening(const CryptoContext* context, uint64_t index, uint8_t* out) {
  StoreElement(Multiply(context, index), context->blockSize, out);
}

bool LrwTransform(CryptoContext* context, int direction, const uint8_t* input, uint8_t* output,
                  size_t length, uint64_t firstBlock) {
  const size_t blockSize = static_cast<size_t>(context->blockSize);
  if (blockSize == 0) return false;  // no keys
  const bool wide = blockSize == 16;
  size_t blocks = length / blockSize;
  const bool trial = direction == kDecrypt && context->headerTrial == 1;
  if (context->aesLrwReady == 1 && context->cipherCount == 1) {
    // During a header trial the first block goes alone, so a wrong key costs one block.
    if (trial && blocks > 0) {
      AesLrwTransform(context, direction, input, output, 1, firstBlock);
      if (std::memcmp(output, "TRUE", 4) != 0) return true;
      AesLrwTransform(context, direction, input + 16, output + 16, blocks - 1, firstBlock + 1);
    } else {
      AesLrwTransform(context, direction, input, output, blocks, firstBlock);
    }
    return true;
  }
  size_t done = 0;
  size_t used = 0;
  bool ok = true;
  while (ok && done < blocks) {
    // During a header trial the first block goes alone, so a wrong key costs one block.
    size_t group = (trial && done == 0) ? 1 : kLrwGroupBytes / blockSize;
    if (group > blocks - done) group = blocks - done;
    const size_t bytes = group * blockSize;
    const uint8_t* in = input + done * blockSize;
    uint8_t* out = output + done * blockSize;
    FillWhitening(context, firstBlock + done, group, wide, context->whitening);
    ok = RunChain(context, direction, in, out, bytes, firstBlock + done);
    if (bytes > used) used = bytes;
    done += group;
    if (ok && trial && done == 1 && std::memcmp(output, "TRUE", 4) != 0) break;
  }
  WipeMemory(context->whitening, used);
  // A failed call leaves part of the output unciphered or half ciphered: none of it may be used.
  if (!ok) WipeMemory(output, length / blockSize * blockSize);
  return ok;
}
