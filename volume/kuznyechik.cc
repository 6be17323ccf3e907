// SPDX-License-Identifier: GPL-3.0-or-later
#include "volume/kuznyechik.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "platform/secure_memory.h"

namespace {

using Block = std::array<uint8_t, 16>;

// The substitution pi of GOST R 34.12-2015 section 4.1.1.
constexpr uint8_t kPi[256] = {
    252, 238, 221, 17,  207, 110, 49,  22,  251, 196, 250, 218, 35,  197, 4,   77,  233, 119, 240,
    219, 147, 46,  153, 186, 23,  54,  241, 187, 20,  205, 95,  193, 249, 24,  101, 90,  226, 92,
    239, 33,  129, 28,  60,  66,  139, 1,   142, 79,  5,   132, 2,   174, 227, 106, 143, 160, 6,
    11,  237, 152, 127, 212, 211, 31,  235, 52,  44,  81,  234, 200, 72,  171, 242, 42,  104, 162,
    253, 58,  206, 204, 181, 112, 14,  86,  8,   12,  118, 18,  191, 114, 19,  71,  156, 183, 93,
    135, 21,  161, 150, 41,  16,  123, 154, 199, 243, 145, 120, 111, 157, 158, 178, 177, 50,  117,
    25,  61,  255, 53,  138, 126, 109, 84,  198, 128, 195, 189, 13,  87,  223, 245, 36,  169, 62,
    168, 67,  201, 215, 121, 214, 246, 124, 34,  185, 3,   224, 15,  236, 222, 122, 148, 176, 188,
    220, 232, 40,  80,  78,  51,  10,  74,  167, 151, 96,  115, 30,  0,   98,  68,  26,  184, 56,
    130, 100, 159, 38,  65,  173, 69,  70,  146, 39,  94,  85,  47,  140, 163, 165, 125, 105, 213,
    149, 59,  7,   88,  179, 64,  134, 172, 29,  247, 48,  55,  107, 228, 136, 217, 231, 137, 225,
    27,  131, 73,  76,  63,  248, 254, 141, 83,  170, 144, 202, 216, 133, 97,  32,  113, 103, 164,
    45,  43,  9,   91,  203, 155, 37,  208, 190, 229, 108, 82,  89,  166, 116, 210, 230, 244, 180,
    192, 209, 102, 175, 194, 57,  75,  99,  182};

// Coefficients of the linear map l, applied to a15 .. a0 (byte 0 of a block is a15).
constexpr uint8_t kL[16] = {148, 32, 133, 16, 194, 192, 1, 251, 1, 192, 194, 16, 133, 32, 148, 1};

// Multiplication in GF(2^8) modulo x^8 + x^7 + x^6 + x + 1.
uint8_t Multiply(uint8_t a, uint8_t b) {
  uint8_t product = 0;
  while (b != 0) {
    if (b & 1) product ^= a;
    const bool high = a & 0x80;
    a = static_cast<uint8_t>(a << 1);
    if (high) a ^= 0xC3;
    b >>= 1;
  }
  return product;
}

// R: the new first byte is l of the whole block, the others move one place towards the end.
Block StepR(const Block& a) {
  uint8_t l = 0;
  for (int i = 0; i < 16; ++i) l ^= Multiply(kL[i], a[i]);
  Block out;
  out[0] = l;
  for (int i = 1; i < 16; ++i) out[i] = a[i - 1];
  return out;
}

// The inverse of R.
Block StepRInverse(const Block& a) {
  Block out;
  for (int i = 0; i < 15; ++i) out[i] = a[i + 1];
  uint8_t l = a[0];
  for (int i = 0; i < 15; ++i) l ^= Multiply(kL[i], out[i]);
  // kL[15] is 1, so the last byte is what makes l come out right.
  out[15] = l;
  return out;
}

Block LinearL(Block a) {
  for (int i = 0; i < 16; ++i) a = StepR(a);
  return a;
}

Block LinearLInverse(Block a) {
  for (int i = 0; i < 16; ++i) a = StepRInverse(a);
  return a;
}

// Lookup tables: L is linear over XOR, so L(a) is the XOR of L applied to each byte in place.
// kForward folds the substitution in (entry [i][v] = L of pi(v) at position i); kBackward is
// the plain inverse map (the inverse substitution follows it byte by byte).
struct Tables {
  Block forward[16][256];
  Block backward[16][256];
  uint8_t piInverse[256];

  Tables() {
    for (int v = 0; v < 256; ++v) piInverse[kPi[v]] = static_cast<uint8_t>(v);
    for (int i = 0; i < 16; ++i) {
      for (int v = 0; v < 256; ++v) {
        Block unit{};
        unit[i] = kPi[v];
        forward[i][v] = LinearL(unit);
        unit[i] = static_cast<uint8_t>(v);
        backward[i][v] = LinearLInverse(unit);
      }
    }
  }
};

const Tables& GetTables() {
  static const Tables tables;
  return tables;
}

struct RoundKeys {
  Block key[10];
};
static_assert(sizeof(RoundKeys) <= sizeof(symmetric_key), "the key union must hold the keys");

void Xor(Block* a, const Block& b) {
  for (int i = 0; i < 16; ++i) (*a)[i] ^= b[i];
}

// L(S(a)) through the tables.
Block SubstituteThenL(const Block& a) {
  const Tables& t = GetTables();
  Block out{};
  for (int i = 0; i < 16; ++i) Xor(&out, t.forward[i][a[i]]);
  return out;
}

Block LInverse(const Block& a) {
  const Tables& t = GetTables();
  Block out{};
  for (int i = 0; i < 16; ++i) Xor(&out, t.backward[i][a[i]]);
  return out;
}

RoundKeys LoadKeys(const symmetric_key* skey) {
  RoundKeys keys;
  std::memcpy(&keys, skey, sizeof(keys));
  return keys;
}

}  // namespace

int kuznyechik_setup(const unsigned char* key, int keylen, int num_rounds, symmetric_key* skey) {
  if (key == nullptr || skey == nullptr) return CRYPT_INVALID_ARG;
  if (keylen != 32) return CRYPT_INVALID_KEYSIZE;
  if (num_rounds != 0 && num_rounds != 10) return CRYPT_INVALID_ROUNDS;
  RoundKeys keys;
  std::memcpy(keys.key[0].data(), key, 16);
  std::memcpy(keys.key[1].data(), key + 16, 16);
  // Each pair of round keys comes from the previous pair through eight Feistel steps keyed by
  // the constants C_i = L(i), i = 1 .. 32.
  Block a = keys.key[0], b = keys.key[1];
  for (int i = 1; i <= 32; ++i) {
    Block constant{};
    constant[15] = static_cast<uint8_t>(i);
    constant = LinearL(constant);
    Block t = a;
    Xor(&t, constant);
    t = SubstituteThenL(t);
    Xor(&t, b);
    b = a;
    a = t;
    if (i % 8 == 0) {
      keys.key[i / 4] = a;
      keys.key[i / 4 + 1] = b;
    }
  }
  std::memcpy(skey, &keys, sizeof(keys));
  WipeMemory(&keys, sizeof(keys));
  WipeMemory(&a, sizeof(a));
  WipeMemory(&b, sizeof(b));
  return CRYPT_OK;
}

int kuznyechik_ecb_encrypt(const unsigned char* pt, unsigned char* ct, symmetric_key* skey) {
  if (pt == nullptr || ct == nullptr || skey == nullptr) return CRYPT_INVALID_ARG;
  RoundKeys keys = LoadKeys(skey);
  Block a;
  std::memcpy(a.data(), pt, 16);
  for (int round = 0; round < 9; ++round) {
    Xor(&a, keys.key[round]);
    a = SubstituteThenL(a);
  }
  Xor(&a, keys.key[9]);
  std::memcpy(ct, a.data(), 16);
  WipeMemory(&keys, sizeof(keys));
  WipeMemory(&a, sizeof(a));
  return CRYPT_OK;
}

int kuznyechik_ecb_decrypt(const unsigned char* ct, unsigned char* pt, symmetric_key* skey) {
  if (pt == nullptr || ct == nullptr || skey == nullptr) return CRYPT_INVALID_ARG;
  const Tables& t = GetTables();
  RoundKeys keys = LoadKeys(skey);
  Block a;
  std::memcpy(a.data(), ct, 16);
  for (int round = 9; round > 0; --round) {
    Xor(&a, keys.key[round]);
    a = LInverse(a);
    for (auto& byte : a) byte = t.piInverse[byte];
  }
  Xor(&a, keys.key[0]);
  std::memcpy(pt, a.data(), 16);
  WipeMemory(&keys, sizeof(keys));
  WipeMemory(&a, sizeof(a));
  return CRYPT_OK;
}

int kuznyechik_test(void) {
  static const unsigned char key[32] = {0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff,
                                        0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                        0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10,
                                        0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
  static const unsigned char plain[16] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x00,
                                          0xff, 0xee, 0xdd, 0xcc, 0xbb, 0xaa, 0x99, 0x88};
  static const unsigned char cipher[16] = {0x7f, 0x67, 0x9d, 0x90, 0xbe, 0xbc, 0x24, 0x30,
                                           0x5a, 0x46, 0x8d, 0x42, 0xb9, 0xd4, 0xed, 0xcd};
  symmetric_key skey;
  unsigned char out[16], back[16];
  int err = kuznyechik_setup(key, 32, 0, &skey);
  if (err != CRYPT_OK) return err;
  kuznyechik_ecb_encrypt(plain, out, &skey);
  kuznyechik_ecb_decrypt(out, back, &skey);
  kuznyechik_done(&skey);
  if (std::memcmp(out, cipher, 16) != 0 || std::memcmp(back, plain, 16) != 0) {
    return CRYPT_FAIL_TESTVECTOR;
  }
  return CRYPT_OK;
}

void kuznyechik_done(symmetric_key* skey) {
  if (skey != nullptr) WipeMemory(skey, sizeof(RoundKeys));
}

int kuznyechik_keysize(int* keysize) {
  if (keysize == nullptr) return CRYPT_INVALID_ARG;
  if (*keysize < 32) return CRYPT_INVALID_KEYSIZE;
  *keysize = 32;
  return CRYPT_OK;
}

const struct ltc_cipher_descriptor kuznyechik_desc = {
    .name = "kuznyechik",
    .ID = 240,
    .min_key_length = 32,
    .max_key_length = 32,
    .block_length = 16,
    .default_rounds = 10,
    .setup = kuznyechik_setup,
    .ecb_encrypt = kuznyechik_ecb_encrypt,
    .ecb_decrypt = kuznyechik_ecb_decrypt,
    .test = kuznyechik_test,
    .done = kuznyechik_done,
    .keysize = kuznyechik_keysize,
};
