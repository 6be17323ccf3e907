#include "volume/lrw_transform.h"

#include <cstring>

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

// From K2 * i to K2 * (i + 1): i ^ (i + 1) is 2^(t+1) - 1, t being the number of trailing ones
// of i, and multiplication distributes over XOR.
void Advance(const CryptoContext* context, uint64_t index, FieldElement* t) {
  const uint64_t zeros = ~index;
  const int trailing = zeros == 0 ? 63 : __builtin_ctzll(zeros);
  t->hi ^= context->runProduct[trailing].hi;
  t->lo ^= context->runProduct[trailing].lo;
}

void StoreBigEndian64(uint64_t v, uint8_t* p) {
  for (int i = 7; i >= 0; --i) {
    p[i] = static_cast<uint8_t>(v);
    v >>= 8;
  }
}

void StoreElement(const FieldElement& t, int blockSize, uint8_t* out) {
  if (blockSize == 16) {
    StoreBigEndian64(t.hi, out);
    StoreBigEndian64(t.lo, out + 8);
  } else {
    StoreBigEndian64(t.lo, out);
  }
}

void RunChain(CryptoContext* context, int direction, size_t length) {
  if (direction == kEncrypt) {
    for (int c = 0; c < context->cipherCount; ++c) {
      CipherBlocksInPlace(direction, context->work, length, &context->cipherState[c]);
    }
  } else {
    for (int c = context->cipherCount - 1; c >= 0; --c) {
      CipherBlocksInPlace(direction, context->work, length, &context->cipherState[c]);
    }
  }
}

}  // namespace

void LrwWhitening(const CryptoContext* context, uint64_t index, uint8_t* out) {
  StoreElement(Multiply(context, index), context->blockSize, out);
}

bool LrwTransform(CryptoContext* context, int direction, const uint8_t* input, uint8_t* output,
                  size_t length, uint64_t firstBlock) {
  const size_t blockSize = static_cast<size_t>(context->blockSize);
  if (blockSize == 0) return true;
  size_t blocks = length / blockSize;
  const bool trial = direction == kDecrypt && context->headerTrial == 1;
  uint64_t index = firstBlock;
  FieldElement t = Multiply(context, index);
  size_t done = 0;
  size_t used = 0;
  while (done < blocks) {
    // During a header trial the first block goes alone, so a wrong key costs one block.
    size_t group = (trial && done == 0) ? 1 : kLrwGroupBytes / blockSize;
    if (group > blocks - done) group = blocks - done;
    const size_t bytes = group * blockSize;
    const uint8_t* in = input + done * blockSize;
    uint8_t* out = output + done * blockSize;
    for (size_t j = 0; j < group; ++j) {
      uint8_t* w = context->whitening + j * blockSize;
      StoreElement(t, context->blockSize, w);
      Advance(context, index, &t);
      ++index;
      for (size_t b = 0; b < blockSize; ++b)
        context->work[j * blockSize + b] = in[j * blockSize + b] ^ w[b];
    }
    RunChain(context, direction, bytes);
    for (size_t b = 0; b < bytes; ++b) out[b] = context->work[b] ^ context->whitening[b];
    if (bytes > used) used = bytes;
    done += group;
    if (trial && done == 1 && std::memcmp(output, "TRUE", 4) != 0) break;
  }
  WipeMemory(context->work, used);
  WipeMemory(context->whitening, used);
  t = {0, 0};
  return true;
}
