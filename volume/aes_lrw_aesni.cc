// SPDX-License-Identifier: GPL-3.0-or-later
// The fused AES-LRW loop with AES-NI: one block per 128-bit register.
#include "platform/secure_memory.h"
#include "volume/aes_lrw_engines.h"
#include "volume/cipher_suite.h"
#include "volume/crypto_context.h"
#include "volume/lrw_transform.h"

#if defined(__x86_64__)
#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("aes,sse4.1"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("aes,sse4.1")
#endif

#include "volume/aes_lrw_kernel.h"

namespace {

struct Xmm {
  using V = __m128i;
  static constexpr int kBlocks = 1;
  static V Load(const uint8_t* p, int) { return _mm_loadu_si128(reinterpret_cast<const V*>(p)); }
  static void Store(uint8_t* p, V v, int) { _mm_storeu_si128(reinterpret_cast<V*>(p), v); }
  static V Broadcast(const uint8_t* p) { return Load(p, 1); }
  static V Xor(V a, V b) { return _mm_xor_si128(a, b); }
  static V Encrypt(V x, V k) { return _mm_aesenc_si128(x, k); }
  static V EncryptLast(V x, V k) { return _mm_aesenclast_si128(x, k); }
  static V Decrypt(V x, V k) { return _mm_aesdec_si128(x, k); }
  static V DecryptLast(V x, V k) { return _mm_aesdeclast_si128(x, k); }
};

}  // namespace

void AesLrwAesNi(const CryptoContext* context, int direction, const uint8_t* in, uint8_t* out,
                 size_t blocks, uint64_t firstBlock) {
  RunLanes<Xmm>(context, direction, in, out, blocks, firstBlock);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif  // __x86_64__
