#include "volume/aes_lrw.h"

#include <cstring>

#include "volume/cipher_suite.h"
#include "volume/crypto_context.h"
#include "volume/lrw_transform.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace {

#define VL_AES_TARGET __attribute__((target("aes,sse4.1")))

// a ^ (a << 32) ^ (a << 64) ^ (a << 96): the running XOR of a round key's words.
VL_AES_TARGET inline __m128i PrefixXor(__m128i a) {
  a = _mm_xor_si128(a, _mm_slli_si128(a, 4));
  a = _mm_xor_si128(a, _mm_slli_si128(a, 4));
  return _mm_xor_si128(a, _mm_slli_si128(a, 4));
}

// Round keys 2k and 2k+1 of AES-256 from keys 2k-2 and 2k-1 (FIPS-197 key expansion: the even
// key takes RotWord(SubWord(w)) ^ Rcon of the last word before it, the odd key SubWord(w)).
template <int kRcon>
VL_AES_TARGET inline void ExpandPair(__m128i* keys, int k) {
  const __m128i even = _mm_shuffle_epi32(_mm_aeskeygenassist_si128(keys[2 * k - 1], kRcon), 0xFF);
  keys[2 * k] = _mm_xor_si128(PrefixXor(keys[2 * k - 2]), even);
  if (2 * k + 1 > 14) return;
  const __m128i odd = _mm_shuffle_epi32(_mm_aeskeygenassist_si128(keys[2 * k], 0), 0xAA);
  keys[2 * k + 1] = _mm_xor_si128(PrefixXor(keys[2 * k - 1]), odd);
}

VL_AES_TARGET void ExpandKeys(const uint8_t* key, __m128i* encrypt, __m128i* decrypt) {
  encrypt[0] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key));
  encrypt[1] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key + 16));
  ExpandPair<0x01>(encrypt, 1);
  ExpandPair<0x02>(encrypt, 2);
  ExpandPair<0x04>(encrypt, 3);
  ExpandPair<0x08>(encrypt, 4);
  ExpandPair<0x10>(encrypt, 5);
  ExpandPair<0x20>(encrypt, 6);
  ExpandPair<0x40>(encrypt, 7);
  // The equivalent inverse cipher: keys in reverse order, InvMixColumns on the inner ones.
  decrypt[0] = encrypt[14];
  for (int r = 1; r < 14; ++r) decrypt[r] = _mm_aesimc_si128(encrypt[14 - r]);
  decrypt[14] = encrypt[0];
}

constexpr int kLanes = 8;

// kCount blocks side by side (the AES instructions pipeline), block b whitened with t[b].
template <bool kEncrypt, int kCount>
VL_AES_TARGET inline void Lanes(const __m128i* keys, const __m128i* t, const uint8_t* in,
                                uint8_t* out) {
  __m128i x[kCount];
  for (int b = 0; b < kCount; ++b) {
    const __m128i first = _mm_xor_si128(keys[0], t[b]);
    x[b] = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * b)), first);
  }
  for (int r = 1; r < 14; ++r) {
    const __m128i k = keys[r];
    for (int b = 0; b < kCount; ++b) {
      x[b] = kEncrypt ? _mm_aesenc_si128(x[b], k) : _mm_aesdec_si128(x[b], k);
    }
  }
  for (int b = 0; b < kCount; ++b) {
    const __m128i last = _mm_xor_si128(keys[14], t[b]);
    x[b] = kEncrypt ? _mm_aesenclast_si128(x[b], last) : _mm_aesdeclast_si128(x[b], last);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * b), x[b]);
  }
}

template <bool kEncrypt>
VL_AES_TARGET void Transform(const CryptoContext* context, const uint8_t* in, uint8_t* out,
                             size_t blocks, uint64_t index) {
  const __m128i* keys = reinterpret_cast<const __m128i*>(
      kEncrypt ? context->aesLrwEncryptKeys : context->aesLrwDecryptKeys);
  const __m128i* offsets = reinterpret_cast<const __m128i*>(context->aesLrwOffsets);
  alignas(16) uint8_t baseBytes[16];
  __m128i base = _mm_setzero_si128();
  __m128i t[kLanes];
  bool haveBase = false;
  for (size_t done = 0; done < blocks;) {
    const int count = blocks - done < kLanes ? static_cast<int>(blocks - done) : kLanes;
    for (int b = 0; b < count; ++b) {
      const uint64_t i = index + static_cast<uint64_t>(b);
      if (!haveBase || (i & 31) == 0) {
        LrwWhitening(context, i & ~uint64_t{31}, baseBytes);
        base = _mm_load_si128(reinterpret_cast<const __m128i*>(baseBytes));
        haveBase = true;
      }
      t[b] = _mm_xor_si128(base, offsets[i & 31]);
    }
    if (count == kLanes) {
      Lanes<kEncrypt, kLanes>(keys, t, in + 16 * done, out + 16 * done);
    } else {
      for (int b = 0; b < count; ++b) {
        Lanes<kEncrypt, 1>(keys, t + b, in + 16 * (done + b), out + 16 * (done + b));
      }
    }
    done += static_cast<size_t>(count);
    index += static_cast<uint64_t>(count);
  }
  for (__m128i& v : t) v = _mm_setzero_si128();
  base = _mm_setzero_si128();
  std::memset(baseBytes, 0, sizeof(baseBytes));
}

}  // namespace

bool AesLrwAvailable() {
  static const bool available = __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse4.1");
  return available && FastCipherRoutes();
}

void SetAesLrwKeys(CryptoContext* context, const uint8_t* aesKey) {
  ExpandKeys(aesKey, reinterpret_cast<__m128i*>(context->aesLrwEncryptKeys),
             reinterpret_cast<__m128i*>(context->aesLrwDecryptKeys));
  for (uint64_t j = 0; j < 32; ++j) LrwWhitening(context, j, context->aesLrwOffsets[j]);
  context->aesLrwReady = 1;
}

void AesLrwTransform(const CryptoContext* context, int direction, const uint8_t* in,
                     uint8_t* out, size_t blocks, uint64_t firstBlock) {
  if (direction == kEncrypt) {
    Transform<true>(context, in, out, blocks, firstBlock);
  } else {
    Transform<false>(context, in, out, blocks, firstBlock);
  }
}

#else  // no AES instructions to use on this architecture

bool AesLrwAvailable() { return false; }
void SetAesLrwKeys(CryptoContext*, const uint8_t*) {}
void AesLrwTransform(const CryptoContext*, int, const uint8_t*, uint8_t*, size_t, uint64_t) {}

#endif
