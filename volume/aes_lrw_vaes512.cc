// SPDX-License-Identifier: GPL-3.0-or-later
// The fused AES-LRW loop with VAES on AVX-512: four blocks per 512-bit register.
#include "platform/secure_memory.h"
#include "volume/aes_lrw_engines.h"
#include "volume/cipher_suite.h"
#include "volume/crypto_context.h"
#include "volume/lrw_transform.h"

#if defined(__x86_64__)
#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("vaes,avx512f"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("vaes,avx512f")
#endif

#include "volume/aes_lrw_kernel.h"

namespace {

struct Zmm {
  using V = __m512i;
  static constexpr int kBlocks = 4;
  // The 64-bit words of the first n blocks.
  static __mmask8 Words(int n) { return static_cast<__mmask8>((1u << (2 * n)) - 1); }
  static V Load(const uint8_t* p, int n) {
    if (n == kBlocks) return _mm512_loadu_si512(p);
    return _mm512_maskz_loadu_epi64(Words(n), p);
  }
  static void Store(uint8_t* p, V v, int n) {
    if (n == kBlocks) {
      _mm512_storeu_si512(p, v);
    } else {
      _mm512_mask_storeu_epi64(p, Words(n), v);
    }
  }
  static V Broadcast(const uint8_t* p) {
    return _mm512_maskz_broadcast_i32x4(0xFFFF,
                                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  static V Xor(V a, V b) { return _mm512_xor_si512(a, b); }
  static V Encrypt(V x, V k) { return _mm512_aesenc_epi128(x, k); }
  static V EncryptLast(V x, V k) { return _mm512_aesenclast_epi128(x, k); }
  static V Decrypt(V x, V k) { return _mm512_aesdec_epi128(x, k); }
  static V DecryptLast(V x, V k) { return _mm512_aesdeclast_epi128(x, k); }
};

}  // namespace

void AesLrwVaes512(const CryptoContext* context, int direction, const uint8_t* in, uint8_t* out,
                   size_t blocks, uint64_t firstBlock) {
  RunLanes<Zmm>(context, direction, in, out, blocks, firstBlock);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif  // __x86_64__
