// SPDX-License-Identifier: GPL-3.0-or-later
#include "volume/aes_lrw.h"

#include <atomic>

#include "volume/aes_lrw_engines.h"
#include "volume/cipher_suite.h"
#include "volume/crypto_context.h"
#include "volume/lrw_transform.h"

const char* AesLrwEngineName(AesLrwEngine engine) {
  switch (engine) {
    case AesLrwEngine::kAesNi:
      return "AES-NI";
    case AesLrwEngine::kVaes256:
      return "VAES 256-bit";
    case AesLrwEngine::kVaes512:
      return "VAES 512-bit";
  }
  return "?";
}

#if defined(__x86_64__)
#include <cpuid.h>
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

// The VAES bit of CPUID leaf 7 (ECX bit 9), read directly: not every compiler's
// __builtin_cpu_supports knows "vaes". The AVX2 and AVX-512 checks below, which also ask whether
// the system saves those registers, stay with the builtin.
bool CpuHasVaes() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
  return (ecx & (1u << 9)) != 0;
}

// Which engines this CPU runs, by AesLrwEngine value.
bool Runs(AesLrwEngine engine) {
  static const bool aesNi = (__builtin_cpu_init(), true) && __builtin_cpu_supports("aes") &&
                            __builtin_cpu_supports("sse4.1");
  static const bool vaes = aesNi && CpuHasVaes();
  switch (engine) {
    case AesLrwEngine::kAesNi:
      return aesNi;
    case AesLrwEngine::kVaes256:
      return vaes && __builtin_cpu_supports("avx2");
    case AesLrwEngine::kVaes512:
      return vaes && __builtin_cpu_supports("avx512f");
  }
  return false;
}

// The widest engine the CPU runs (bench/crypto_bench compares them on the machine at hand).
AesLrwEngine Preferred() {
  for (AesLrwEngine e : {AesLrwEngine::kVaes512, AesLrwEngine::kVaes256}) {
    if (Runs(e)) return e;
  }
  return AesLrwEngine::kAesNi;
}

std::atomic<AesLrwEngine>& Current() {
  static std::atomic<AesLrwEngine> current{Preferred()};
  return current;
}

}  // namespace

bool AesLrwAvailable() { return Runs(AesLrwEngine::kAesNi) && FastCipherRoutes(); }

bool AesLrwEngineRuns(AesLrwEngine engine) { return Runs(engine); }

AesLrwEngine CurrentAesLrwEngine() { return Current().load(std::memory_order_relaxed); }

bool UseAesLrwEngine(AesLrwEngine engine) {
  if (!Runs(engine)) return false;
  Current().store(engine, std::memory_order_relaxed);
  return true;
}

void ExpandAes256Keys(const uint8_t* key, uint8_t (*encrypt)[16], uint8_t (*decrypt)[16]) {
  ExpandKeys(key, reinterpret_cast<__m128i*>(encrypt), reinterpret_cast<__m128i*>(decrypt));
}

void SetAesLrwKeys(CryptoContext* context, const uint8_t* aesKey) {
  ExpandAes256Keys(aesKey, context->aesLrwEncryptKeys, context->aesLrwDecryptKeys);
  for (uint64_t j = 0; j < 32; ++j) LrwWhitening(context, j, context->aesLrwOffsets[j]);
  for (int t = 0; t < 59; ++t) {
    LrwWhitening(context, ((uint64_t{2} << t) - 1) << 5, context->aesLrwRunSteps[t]);
  }
  context->aesLrwReady = 1;
}

void AesLrwTransform(const CryptoContext* context, int direction, const uint8_t* in, uint8_t* out,
                     size_t blocks, uint64_t firstBlock) {
  switch (CurrentAesLrwEngine()) {
    case AesLrwEngine::kVaes512:
      AesLrwVaes512(context, direction, in, out, blocks, firstBlock);
      break;
    case AesLrwEngine::kVaes256:
      AesLrwVaes256(context, direction, in, out, blocks, firstBlock);
      break;
    case AesLrwEngine::kAesNi:
      AesLrwAesNi(context, direction, in, out, blocks, firstBlock);
      break;
  }
}

#else  // no AES instructions to use on this architecture

bool AesLrwAvailable() { return false; }
bool AesLrwEngineRuns(AesLrwEngine) { return false; }
AesLrwEngine CurrentAesLrwEngine() { return AesLrwEngine::kAesNi; }
bool UseAesLrwEngine(AesLrwEngine) { return false; }
void ExpandAes256Keys(const uint8_t*, uint8_t (*)[16], uint8_t (*)[16]) {}
void SetAesLrwKeys(CryptoContext*, const uint8_t*) {}
void AesLrwTransform(const CryptoContext*, int, const uint8_t*, uint8_t*, size_t, uint64_t) {}

#endif
