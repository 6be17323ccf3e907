// SPDX-License-Identifier: GPL-3.0-or-later
// The fused AES-LRW loop with VAES on AVX2: two blocks per 256-bit register.
#include "platform/secure_memory.h"
#include "volume/aes_lrw_engines.h"
#include "volume/cipher_suite.h"
#include "volume/crypto_context.h"
#include "volume/lrw_transform.h"

#if defined(__x86_64__)
#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("vaes,avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("vaes,avx2")
#endif

#include "volume/aes_lrw_kernel.h"

namespace {

struct Ymm {
  using V = __m256i;
  static constexpr int kBlocks = 2;
  static V Load(const uint8_t* p, int n) {
    if (n == kBlocks) return _mm256_loadu_si256(reinterpret_cast<const V*>(p));
    return _mm256_zextsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  static void Store(uint8_t* p, V v, int n) {
    if (n == kBlocks) {
      _mm256_storeu_si256(reinterpret_cast<V*>(p), v);
    } else {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(v));
    }
  }
  static V Broadcast(const uint8_t* p) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  static V Xor(V a, V b) { return _mm256_xor_si256(a, b); }
  static V Encrypt(V x, V k) { return _mm256_aesenc_epi128(x, k); }
  static V EncryptLast(V x, V k) { return _mm256_aesenclast_epi128(x, k); }
  static V Decrypt(V x, V k) { return _mm256_aesdec_epi128(x, k); }
  static V DecryptLast(V x, V k) { return _mm256_aesdeclast_epi128(x, k); }
};

}  // namespace

void AesLrwVaes256(const CryptoContext* context, int direction, const uint8_t* in, uint8_t* out,
                   size_t blocks, uint64_t firstBlock) {
  RunLanes<Ymm>(context, direction, in, out, blocks, firstBlock);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif  // __x86_64__
