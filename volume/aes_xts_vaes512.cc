// SPDX-License-Identifier: GPL-3.0-or-later
#include "volume/aes_xts_vaes512.h"

#include "platform/secure_memory.h"
#include "volume/aes_lrw.h"
#include "volume/cipher_suite.h"

bool AesXtsVaes512Runs() { return AesLrwEngineRuns(AesLrwEngine::kVaes512); }

void SetAesXtsKeys(AesXtsKeys* keys, const uint8_t* key1, const uint8_t* key2) {
  alignas(16) uint8_t unused[15][16];
  ExpandAes256Keys(key1, keys->encrypt, keys->decrypt);
  ExpandAes256Keys(key2, keys->tweak, unused);
  WipeMemory(unused, sizeof(unused));
}

#if defined(__x86_64__)
#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("aes,vaes,avx512f"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("aes,vaes,avx512f")
// GCC 12's AVX-512 intrinsics start from a deliberately undefined register (`__Y = __Y`) that
// the unmasked forms overwrite whole; its warning about that placeholder says nothing here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

namespace {

using V = __m512i;
constexpr int kUnitRegisters = 8;  // 512 bytes: 32 blocks, four to a register
constexpr int kTweakLanes = 4;     // units whose tweaks are encrypted together

V Broadcast(const uint8_t* p) {
  return _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Each 128-bit lane of t (a little-endian element of GF(2^128)) times a^s, s from `shifts`
// (per 64-bit word, the same for both words of a lane, 0 to 4): the bits shifted out of the
// low word move into the high word; those out of the high word come back as their product
// with x^7 + x^2 + x + 1.
V TimesAlphaPower(V t, V shifts) {
  const V back = _mm512_sub_epi64(_mm512_set1_epi64(64), shifts);
  const V out = _mm512_shuffle_epi32(_mm512_srlv_epi64(t, back), _MM_PERM_BADC);
  const V reduced =
      _mm512_xor_si512(_mm512_xor_si512(out, _mm512_slli_epi64(out, 1)),
                       _mm512_xor_si512(_mm512_slli_epi64(out, 2), _mm512_slli_epi64(out, 7)));
  // Low words (even positions) take the reduction, high words the carry from the low word.
  return _mm512_xor_si512(_mm512_sllv_epi64(t, shifts),
                          _mm512_mask_blend_epi64(0x55, out, reduced));
}

// t times a^4 in every lane.
V TimesAlpha4(V t) {
  const V out = _mm512_shuffle_epi32(_mm512_srli_epi64(t, 60), _MM_PERM_BADC);
  const V reduced =
      _mm512_xor_si512(_mm512_xor_si512(out, _mm512_slli_epi64(out, 1)),
                       _mm512_xor_si512(_mm512_slli_epi64(out, 2), _mm512_slli_epi64(out, 7)));
  return _mm512_xor_si512(_mm512_slli_epi64(t, 4), _mm512_mask_blend_epi64(0x55, out, reduced));
}

struct Secrets {
  V keys[15];
  V tweaks;
};

// One data unit in place: the first register's tweaks are T, Ta, Ta^2, Ta^3.
template <bool kEncrypt>
inline void Unit(const V* keys, V t, uint8_t* p) {
  V tw[kUnitRegisters], x[kUnitRegisters];
  for (int v = 0; v < kUnitRegisters; ++v) {
    tw[v] = t;
    t = TimesAlpha4(t);
    x[v] = _mm512_xor_si512(_mm512_loadu_si512(p + 64 * v), _mm512_xor_si512(tw[v], keys[0]));
  }
  for (int r = 1; r < 14; ++r) {
    for (int v = 0; v < kUnitRegisters; ++v) {
      x[v] = kEncrypt ? _mm512_aesenc_epi128(x[v], keys[r]) : _mm512_aesdec_epi128(x[v], keys[r]);
    }
  }
  for (int v = 0; v < kUnitRegisters; ++v) {
    const V k = _mm512_xor_si512(keys[14], tw[v]);
    x[v] = kEncrypt ? _mm512_aesenclast_epi128(x[v], k) : _mm512_aesdeclast_epi128(x[v], k);
    _mm512_storeu_si512(p + 64 * v, x[v]);
  }
}

template <bool kEncrypt>
void Units(const AesXtsKeys* keys, uint8_t* data, size_t units, uint64_t firstUnit) {
  Secrets secrets;
  const uint8_t(*roundKeys)[16] = kEncrypt ? keys->encrypt : keys->decrypt;
  for (int r = 0; r < 15; ++r) secrets.keys[r] = Broadcast(roundKeys[r]);
  const V lanePowers = _mm512_set_epi64(3, 3, 2, 2, 1, 1, 0, 0);
  uint64_t unit = firstUnit;
  while (units > 0) {
    // The tweaks E_K2(n) of up to four units at once, n as a 128-bit little-endian number.
    V n = _mm512_set_epi64(0, static_cast<long long>(unit + 3), 0, static_cast<long long>(unit + 2),
                           0, static_cast<long long>(unit + 1), 0, static_cast<long long>(unit));
    n = _mm512_xor_si512(n, Broadcast(keys->tweak[0]));
    for (int r = 1; r < 14; ++r) n = _mm512_aesenc_epi128(n, Broadcast(keys->tweak[r]));
    secrets.tweaks = _mm512_aesenclast_epi128(n, Broadcast(keys->tweak[14]));
    const int count = units < kTweakLanes ? static_cast<int>(units) : kTweakLanes;
    for (int k = 0; k < count; ++k) {
      // Lane k's tweak in every lane, then lane i times a^i.
      V t;
      switch (k) {
        case 0:
          t = _mm512_shuffle_i64x2(secrets.tweaks, secrets.tweaks, 0x00);
          break;
        case 1:
          t = _mm512_shuffle_i64x2(secrets.tweaks, secrets.tweaks, 0x55);
          break;
        case 2:
          t = _mm512_shuffle_i64x2(secrets.tweaks, secrets.tweaks, 0xAA);
          break;
        default:
          t = _mm512_shuffle_i64x2(secrets.tweaks, secrets.tweaks, 0xFF);
          break;
      }
      Unit<kEncrypt>(secrets.keys, TimesAlphaPower(t, lanePowers), data);
      data += 512;
    }
    units -= static_cast<size_t>(count);
    unit += static_cast<uint64_t>(count);
  }
  WipeMemory(&secrets, sizeof(secrets));
}

}  // namespace

void AesXtsVaes512(const AesXtsKeys* keys, int direction, uint8_t* data, size_t units,
                   uint64_t firstUnit) {
  if (direction == kEncrypt) {
    Units<true>(keys, data, units, firstUnit);
  } else {
    Units<false>(keys, data, units, firstUnit);
  }
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif

#else  // no VAES on this architecture

void AesXtsVaes512(const AesXtsKeys*, int, uint8_t*, size_t, uint64_t) {}

#endif
