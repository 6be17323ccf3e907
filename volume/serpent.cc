// SPDX-License-Identifier: GPL-3.0-or-later
#include "volume/serpent.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace {

constexpr int kRounds = 32;
constexpr uint32_t kGoldenRatio = 0x9E3779B9u;

// The 33 round keys, kept inside the library's key union.
struct SerpentKey {
  uint32_t k[kRounds + 1][4];
};
static_assert(sizeof(SerpentKey) <= sizeof(symmetric_key), "Serpent key does not fit the union");

constexpr uint8_t kSbox[8][16] = {
    {3, 8, 15, 1, 10, 6, 5, 11, 14, 13, 4, 2, 7, 0, 9, 12},
    {15, 12, 2, 7, 9, 0, 5, 10, 1, 11, 14, 8, 6, 13, 3, 4},
    {8, 6, 7, 9, 3, 12, 10, 15, 13, 1, 14, 4, 0, 11, 5, 2},
    {0, 15, 11, 8, 12, 9, 6, 3, 13, 1, 2, 4, 10, 7, 5, 14},
    {1, 15, 8, 3, 12, 0, 11, 6, 2, 5, 4, 10, 9, 14, 7, 13},
    {15, 5, 2, 11, 4, 10, 9, 12, 0, 3, 14, 8, 13, 6, 7, 1},
    {7, 2, 12, 5, 8, 4, 6, 11, 14, 9, 1, 15, 13, 3, 10, 0},
    {1, 13, 15, 0, 14, 8, 2, 11, 7, 4, 12, 10, 9, 3, 5, 6},
};

// Each S-box applied to four words at once (bit j of word i is bit i of the j-th nibble).
// Every output bit is a Boolean function of the four input bits, written in algebraic normal
// form: an XOR of AND-products ("monomials") of the inputs. anf[box][bit] has bit m set when the
// monomial over the inputs in m takes part. Boxes 8-15 are the inverses of boxes 0-7.
struct AnfTable {
  uint16_t anf[16][4];
};

constexpr AnfTable BuildAnf() {
  AnfTable table{};
  for (int box = 0; box < 16; ++box) {
    uint8_t s[16] = {};
    for (int x = 0; x < 16; ++x) {
      if (box < 8) {
        s[x] = kSbox[box][x];
      } else {
        s[kSbox[box - 8][x]] = static_cast<uint8_t>(x);
      }
    }
    for (int bit = 0; bit < 4; ++bit) {
      uint8_t a[16] = {};
      for (int x = 0; x < 16; ++x) a[x] = (s[x] >> bit) & 1;
      for (int i = 0; i < 4; ++i) {
        for (int x = 0; x < 16; ++x) {
          if (x & (1 << i)) a[x] ^= a[x ^ (1 << i)];
        }
      }
      uint16_t mask = 0;
      for (int m = 0; m < 16; ++m) mask |= static_cast<uint16_t>(a[m] << m);
      table.anf[box][bit] = mask;
    }
  }
  return table;
}

constexpr AnfTable kAnf = BuildAnf();

// XOR of the monomials of output bit `Bit`, expanded at compile time.
template <int Box, int Bit, size_t... M>
inline uint32_t BoxOutput(const uint32_t* mono, std::index_sequence<M...>) {
  return ((((kAnf.anf[Box][Bit] >> M) & 1) != 0 ? mono[M] : 0u) ^ ...);
}

template <int Box>
inline void ApplyBox(uint32_t* x) {
  uint32_t mono[16];
  mono[0] = 0xFFFFFFFFu;
  mono[1] = x[0];
  mono[2] = x[1];
  mono[4] = x[2];
  mono[8] = x[3];
  mono[3] = x[0] & x[1];
  mono[5] = x[0] & x[2];
  mono[6] = x[1] & x[2];
  mono[7] = mono[3] & x[2];
  mono[9] = x[0] & x[3];
  mono[10] = x[1] & x[3];
  mono[11] = mono[3] & x[3];
  mono[12] = x[2] & x[3];
  mono[13] = mono[5] & x[3];
  mono[14] = mono[6] & x[3];
  mono[15] = mono[7] & x[3];
  x[0] = BoxOutput<Box, 0>(mono, std::make_index_sequence<16>());
  x[1] = BoxOutput<Box, 1>(mono, std::make_index_sequence<16>());
  x[2] = BoxOutput<Box, 2>(mono, std::make_index_sequence<16>());
  x[3] = BoxOutput<Box, 3>(mono, std::make_index_sequence<16>());
}

// Runtime dispatch for the key schedule, where the box number varies.
void ApplyBoxAt(int box, uint32_t* x) {
  switch (box) {
    case 0:
      ApplyBox<0>(x);
      break;
    case 1:
      ApplyBox<1>(x);
      break;
    case 2:
      ApplyBox<2>(x);
      break;
    case 3:
      ApplyBox<3>(x);
      break;
    case 4:
      ApplyBox<4>(x);
      break;
    case 5:
      ApplyBox<5>(x);
      break;
    case 6:
      ApplyBox<6>(x);
      break;
    default:
      ApplyBox<7>(x);
      break;
  }
}

inline uint32_t Rotl(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }
inline uint32_t Rotr(uint32_t v, int n) { return (v >> n) | (v << (32 - n)); }

inline uint32_t Load32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline void Store32(uint32_t v, unsigned char* p) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

inline void LinearTransform(uint32_t* x) {
  x[0] = Rotl(x[0], 13);
  x[2] = Rotl(x[2], 3);
  x[1] ^= x[0] ^ x[2];
  x[3] ^= x[2] ^ (x[0] << 3);
  x[1] = Rotl(x[1], 1);
  x[3] = Rotl(x[3], 7);
  x[0] ^= x[1] ^ x[3];
  x[2] ^= x[3] ^ (x[1] << 7);
  x[0] = Rotl(x[0], 5);
  x[2] = Rotl(x[2], 22);
}

inline void InverseLinearTransform(uint32_t* x) {
  x[2] = Rotr(x[2], 22);
  x[0] = Rotr(x[0], 5);
  x[2] ^= x[3] ^ (x[1] << 7);
  x[0] ^= x[1] ^ x[3];
  x[3] = Rotr(x[3], 7);
  x[1] = Rotr(x[1], 1);
  x[3] ^= x[2] ^ (x[0] << 3);
  x[1] ^= x[0] ^ x[2];
  x[2] = Rotr(x[2], 3);
  x[0] = Rotr(x[0], 13);
}

inline void AddKey(uint32_t* x, const uint32_t* k) {
  x[0] ^= k[0];
  x[1] ^= k[1];
  x[2] ^= k[2];
  x[3] ^= k[3];
}

// Eight rounds with boxes 0..7; `base` is the first round's number.
inline void EncryptEight(uint32_t* x, const SerpentKey* key, int base) {
  AddKey(x, key->k[base + 0]);
  ApplyBox<0>(x);
  LinearTransform(x);
  AddKey(x, key->k[base + 1]);
  ApplyBox<1>(x);
  LinearTransform(x);
  AddKey(x, key->k[base + 2]);
  ApplyBox<2>(x);
  LinearTransform(x);
  AddKey(x, key->k[base + 3]);
  ApplyBox<3>(x);
  LinearTransform(x);
  AddKey(x, key->k[base + 4]);
  ApplyBox<4>(x);
  LinearTransform(x);
  AddKey(x, key->k[base + 5]);
  ApplyBox<5>(x);
  LinearTransform(x);
  AddKey(x, key->k[base + 6]);
  ApplyBox<6>(x);
  LinearTransform(x);
  AddKey(x, key->k[base + 7]);
  ApplyBox<7>(x);
}

// Undoes EncryptEight, without the final linear transform of the round before it.
inline void DecryptEight(uint32_t* x, const SerpentKey* key, int base) {
  ApplyBox<15>(x);
  AddKey(x, key->k[base + 7]);
  InverseLinearTransform(x);
  ApplyBox<14>(x);
  AddKey(x, key->k[base + 6]);
  InverseLinearTransform(x);
  ApplyBox<13>(x);
  AddKey(x, key->k[base + 5]);
  InverseLinearTransform(x);
  ApplyBox<12>(x);
  AddKey(x, key->k[base + 4]);
  InverseLinearTransform(x);
  ApplyBox<11>(x);
  AddKey(x, key->k[base + 3]);
  InverseLinearTransform(x);
  ApplyBox<10>(x);
  AddKey(x, key->k[base + 2]);
  InverseLinearTransform(x);
  ApplyBox<9>(x);
  AddKey(x, key->k[base + 1]);
  InverseLinearTransform(x);
  ApplyBox<8>(x);
  AddKey(x, key->k[base + 0]);
}

struct Vector {
  int key_length;
  unsigned char key[32];
  unsigned char plain[16];
  unsigned char cipher[16];
};

// Known answers; bytes in memory order.
const Vector kVectors[] = {
    {16,
     {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80},
     {0},
     {0xdd, 0xd2, 0x6b, 0x98, 0xa5, 0xff, 0xd8, 0x2c, 0x05, 0x34, 0x5a, 0x9d, 0xad, 0xbf, 0xaf,
      0x49}},
    {16,
     {0},
     {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80},
     {0x4a, 0xe9, 0xa2, 0x0b, 0x2b, 0x14, 0xa1, 0x02, 0x90, 0xcb, 0xb8, 0x20, 0xb7, 0xff, 0xb5,
      0x10}},
    {24,
     {0},
     {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x08},
     {0xe1, 0x1b, 0x01, 0x52, 0x4e, 0xa1, 0xf4, 0x65, 0xa2, 0xa2, 0x00, 0x43, 0xeb, 0x9f, 0x7e,
      0x8a}},
    {32,
     {0x01},
     {0},
     {0xe0, 0x88, 0x5d, 0x44, 0x60, 0x37, 0x34, 0x69, 0xd1, 0xfa, 0x6c, 0x36, 0xa6, 0xe1, 0xc5,
      0x2f}},
    {32,
     {0, 0, 0, 0, 0, 0, 0x10},
     {0},
     {0x17, 0xc6, 0x25, 0x8e, 0x60, 0x09, 0xe2, 0x82, 0x66, 0x18, 0x69, 0xd5, 0x25, 0xf7, 0xd2,
      0x04}},
    {32,
     {0},
     {0, 0, 0, 0, 0, 0, 0x20},
     {0x9f, 0xe1, 0x43, 0x25, 0x0d, 0x00, 0xe2, 0x56, 0x96, 0xb0, 0x1e, 0x0a, 0x2e, 0xd0, 0x5d,
      0xb3}},
};

}  // namespace

int serpent_setup(const unsigned char* key, int keylen, int num_rounds, symmetric_key* skey) {
  if (key == nullptr || skey == nullptr) return CRYPT_INVALID_ARG;
  if (num_rounds != 0 && num_rounds != kRounds) return CRYPT_INVALID_ROUNDS;
  if (keylen < 16 || keylen > 32) return CRYPT_INVALID_KEYSIZE;

  unsigned char padded[32] = {};
  std::memcpy(padded, key, static_cast<size_t>(keylen));
  if (keylen < 32) padded[keylen] = 0x01;

  // w[0..7] are the prekeys, w[8 + i] the expanded word i.
  uint32_t w[8 + 4 * (kRounds + 1)];
  for (int i = 0; i < 8; ++i) w[i] = Load32(padded + 4 * i);
  for (uint32_t i = 0; i < 4 * (kRounds + 1); ++i) {
    w[8 + i] = Rotl(w[i] ^ w[i + 3] ^ w[i + 5] ^ w[i + 7] ^ kGoldenRatio ^ i, 11);
  }

  auto* out = reinterpret_cast<SerpentKey*>(skey);
  for (int r = 0; r <= kRounds; ++r) {
    uint32_t* k = out->k[r];
    for (int j = 0; j < 4; ++j) k[j] = w[8 + 4 * r + j];
    ApplyBoxAt(((3 - r) % 8 + 8) % 8, k);
  }
  zeromem(padded, sizeof(padded));
  zeromem(w, sizeof(w));
  burn_stack(sizeof(uint32_t) * 16 + 64);
  return CRYPT_OK;
}

int serpent_ecb_encrypt(const unsigned char* pt, unsigned char* ct, symmetric_key* skey) {
  if (pt == nullptr || ct == nullptr || skey == nullptr) return CRYPT_INVALID_ARG;
  const auto* key = reinterpret_cast<const SerpentKey*>(skey);
  uint32_t x[4] = {Load32(pt), Load32(pt + 4), Load32(pt + 8), Load32(pt + 12)};
  EncryptEight(x, key, 0);
  LinearTransform(x);
  EncryptEight(x, key, 8);
  LinearTransform(x);
  EncryptEight(x, key, 16);
  LinearTransform(x);
  EncryptEight(x, key, 24);
  AddKey(x, key->k[kRounds]);
  for (int j = 0; j < 4; ++j) Store32(x[j], ct + 4 * j);
  zeromem(x, sizeof(x));
  burn_stack(96);
  return CRYPT_OK;
}

int serpent_ecb_decrypt(const unsigned char* ct, unsigned char* pt, symmetric_key* skey) {
  if (pt == nullptr || ct == nullptr || skey == nullptr) return CRYPT_INVALID_ARG;
  const auto* key = reinterpret_cast<const SerpentKey*>(skey);
  uint32_t x[4] = {Load32(ct), Load32(ct + 4), Load32(ct + 8), Load32(ct + 12)};
  AddKey(x, key->k[kRounds]);
  DecryptEight(x, key, 24);
  InverseLinearTransform(x);
  DecryptEight(x, key, 16);
  InverseLinearTransform(x);
  DecryptEight(x, key, 8);
  InverseLinearTransform(x);
  DecryptEight(x, key, 0);
  for (int j = 0; j < 4; ++j) Store32(x[j], pt + 4 * j);
  zeromem(x, sizeof(x));
  burn_stack(96);
  return CRYPT_OK;
}

int serpent_test(void) {
  int result = CRYPT_OK;
  symmetric_key key;
  for (const Vector& v : kVectors) {
    unsigned char out[16];
    unsigned char back[16];
    int err = serpent_setup(v.key, v.key_length, 0, &key);
    if (err != CRYPT_OK) {
      result = err;
      break;
    }
    serpent_ecb_encrypt(v.plain, out, &key);
    serpent_ecb_decrypt(out, back, &key);
    if (std::memcmp(out, v.cipher, 16) != 0 || std::memcmp(back, v.plain, 16) != 0) {
      result = CRYPT_FAIL_TESTVECTOR;
      break;
    }
  }
  zeromem(&key, sizeof(key));
  return result;
}

void serpent_done(symmetric_key* skey) { (void)skey; }

int serpent_keysize(int* keysize) {
  if (keysize == nullptr) return CRYPT_INVALID_ARG;
  if (*keysize < 16) return CRYPT_INVALID_KEYSIZE;
  if (*keysize > 32) *keysize = 32;
  return CRYPT_OK;
}

const struct ltc_cipher_descriptor serpent_desc = {
    .name = "serpent",
    .ID = 5,
    .min_key_length = 16,
    .max_key_length = 32,
    .block_length = 16,
    .default_rounds = kRounds,
    .setup = serpent_setup,
    .ecb_encrypt = serpent_ecb_encrypt,
    .ecb_decrypt = serpent_ecb_decrypt,
    .test = serpent_test,
    .done = serpent_done,
    .keysize = serpent_keysize,
    .accel_ecb_encrypt = nullptr,
    .accel_ecb_decrypt = nullptr,
    .accel_cbc_encrypt = nullptr,
    .accel_cbc_decrypt = nullptr,
    .accel_ctr_encrypt = nullptr,
    .accel_lrw_encrypt = nullptr,
    .accel_lrw_decrypt = nullptr,
    .accel_ccm_memory = nullptr,
    .accel_gcm_memory = nullptr,
    .omac_memory = nullptr,
    .xcbc_memory = nullptr,
    .f9_memory = nullptr,
    .accel_xts_encrypt = nullptr,
    .accel_xts_decrypt = nullptr,
};
