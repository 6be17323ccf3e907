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

// A block as two 64-bit words, byte k of the block in bits 8(k % 8) of word k / 8 (the lookup
// tables hold their entries the same way, so one XOR of words adds 8 bytes).
struct Words {
  uint64_t w[2];
};

Words LoadWords(const uint8_t* p) {
  Words x{};
  for (int k = 0; k < 16; ++k) x.w[k / 8] |= uint64_t{p[k]} << (8 * (k % 8));
  return x;
}

void StoreWords(const Words& x, uint8_t* p) {
  for (int k = 0; k < 16; ++k) p[k] = static_cast<uint8_t>(x.w[k / 8] >> (8 * (k % 8)));
}

Words ToWords(const Block& a) { return LoadWords(a.data()); }

uint8_t ByteAt(const Words& x, int k) { return static_cast<uint8_t>(x.w[k / 8] >> (8 * (k % 8))); }

// Lookup tables: L is linear over XOR, so L(a) is the XOR of L applied to each byte in place.
// forward[i][v] = L(pi(v) at position i): one encryption round is the XOR of 16 entries.
// backward[i][v] = L^-1(pi^-1(v) at position i): a decryption round with the substitution of
// the round before it folded in (see kuznyechik_ecb_decrypt).
struct Tables {
  Words forward[16][256];
  Words backward[16][256];
  uint8_t piInverse[256];

  Tables() {
    for (int v = 0; v < 256; ++v) piInverse[kPi[v]] = static_cast<uint8_t>(v);
    for (int i = 0; i < 16; ++i) {
      for (int v = 0; v < 256; ++v) {
        Block unit{};
        unit[i] = kPi[v];
        forward[i][v] = ToWords(LinearL(unit));
        unit[i] = piInverse[v];
        backward[i][v] = ToWords(LinearLInverse(unit));
      }
    }
  }
};

const Tables& GetTables() {
  static const Tables tables;
  return tables;
}

// The ten round keys, and for decryption L^-1 of keys 1 to 8.
struct RoundKeys {
  Words key[10];
  Words inverse[9];  // inverse[r] = L^-1(key[r]) for r = 1 .. 8; inverse[0] unused
};
static_assert(sizeof(RoundKeys) <= sizeof(symmetric_key), "the key union must hold the keys");

void Xor(Block* a, const Block& b) {
  for (int i = 0; i < 16; ++i) (*a)[i] ^= b[i];
}

// XOR over the 16 table entries the bytes of a select.
inline Words Lookup(const Words (*table)[256], const Words& a) {
  Words out{};
  for (int k = 0; k < 16; ++k) {
    const Words& e = table[k][ByteAt(a, k)];
    out.w[0] ^= e.w[0];
    out.w[1] ^= e.w[1];
  }
  return out;
}

// L(S(a)) through the tables.
Block SubstituteThenL(const Block& a) {
  Block out;
  StoreWords(Lookup(GetTables().forward, ToWords(a)), out.data());
  return out;
}

const RoundKeys* Keys(const symmetric_key* skey) {
  return reinterpret_cast<const RoundKeys*>(skey);
}

void EncryptBlock(const Tables& t, const RoundKeys& keys, const uint8_t* in, uint8_t* out) {
  Words a = LoadWords(in);
  for (int round = 0; round < 9; ++round) {
    a.w[0] ^= keys.key[round].w[0];
    a.w[1] ^= keys.key[round].w[1];
    a = Lookup(t.forward, a);
  }
  a.w[0] ^= keys.key[9].w[0];
  a.w[1] ^= keys.key[9].w[1];
  StoreWords(a, out);
  WipeMemory(&a, sizeof(a));
}

// Decryption is X[k0] S^-1 L^-1 X[k1] ... S^-1 L^-1 X[k9]. With y_r = L^-1 of the state after
// X[k_r], y_9 = L^-1(c ^ k9) and y_(r-1) = L^-1(S^-1(y_r)) ^ L^-1(k_(r-1)), one backward lookup
// per round; y_9 is the backward lookup of pi(c ^ k9), and the plaintext S^-1(y_1) ^ k0.
void DecryptBlock(const Tables& t, const RoundKeys& keys, const uint8_t* in, uint8_t* out) {
  Words a = LoadWords(in);
  a.w[0] ^= keys.key[9].w[0];
  a.w[1] ^= keys.key[9].w[1];
  uint8_t bytes[16];
  StoreWords(a, bytes);
  for (auto& byte : bytes) byte = kPi[byte];
  a = Lookup(t.backward, LoadWords(bytes));
  for (int round = 8; round >= 1; --round) {
    a = Lookup(t.backward, a);
    a.w[0] ^= keys.inverse[round].w[0];
    a.w[1] ^= keys.inverse[round].w[1];
  }
  StoreWords(a, bytes);
  for (auto& byte : bytes) byte = t.piInverse[byte];
  a = LoadWords(bytes);
  a.w[0] ^= keys.key[0].w[0];
  a.w[1] ^= keys.key[0].w[1];
  StoreWords(a, out);
  WipeMemory(&a, sizeof(a));
  WipeMemory(bytes, sizeof(bytes));
}

}  // namespace

int kuznyechik_setup(const unsigned char* key, int keylen, int num_rounds, symmetric_key* skey) {
  if (key == nullptr || skey == nullptr) return CRYPT_INVALID_ARG;
  if (keylen != 32) return CRYPT_INVALID_KEYSIZE;
  if (num_rounds != 0 && num_rounds != 10) return CRYPT_INVALID_ROUNDS;
  Block round[10];
  std::memcpy(round[0].data(), key, 16);
  std::memcpy(round[1].data(), key + 16, 16);
  // Each pair of round keys comes from the previous pair through eight Feistel steps keyed by
  // the constants C_i = L(i), i = 1 .. 32.
  Block a = round[0], b = round[1];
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
    WipeMemory(&t, sizeof(t));
    if (i % 8 == 0) {
      round[i / 4] = a;
      round[i / 4 + 1] = b;
    }
  }
  RoundKeys keys{};
  for (int r = 0; r < 10; ++r) keys.key[r] = ToWords(round[r]);
  for (int r = 1; r <= 8; ++r) {
    Block inverse = LinearLInverse(round[r]);
    keys.inverse[r] = ToWords(inverse);
    WipeMemory(&inverse, sizeof(inverse));
  }
  std::memcpy(skey, &keys, sizeof(keys));
  WipeMemory(&keys, sizeof(keys));
  WipeMemory(round, sizeof(round));
  WipeMemory(&a, sizeof(a));
  WipeMemory(&b, sizeof(b));
  return CRYPT_OK;
}

int kuznyechik_ecb_encrypt(const unsigned char* pt, unsigned char* ct, symmetric_key* skey) {
  return kuznyechik_ecb_encrypt_blocks(pt, ct, 1, skey);
}

int kuznyechik_ecb_decrypt(const unsigned char* ct, unsigned char* pt, symmetric_key* skey) {
  return kuznyechik_ecb_decrypt_blocks(ct, pt, 1, skey);
}

int kuznyechik_ecb_encrypt_blocks(const unsigned char* pt, unsigned char* ct, unsigned long blocks,
                                  symmetric_key* skey) {
  if (pt == nullptr || ct == nullptr || skey == nullptr) return CRYPT_INVALID_ARG;
  const Tables& t = GetTables();
  for (unsigned long b = 0; b < blocks; ++b) EncryptBlock(t, *Keys(skey), pt + 16 * b, ct + 16 * b);
  return CRYPT_OK;
}

int kuznyechik_ecb_decrypt_blocks(const unsigned char* ct, unsigned char* pt, unsigned long blocks,
                                  symmetric_key* skey) {
  if (pt == nullptr || ct == nullptr || skey == nullptr) return CRYPT_INVALID_ARG;
  const Tables& t = GetTables();
  for (unsigned long b = 0; b < blocks; ++b) DecryptBlock(t, *Keys(skey), ct + 16 * b, pt + 16 * b);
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
    .accel_ecb_encrypt = kuznyechik_ecb_encrypt_blocks,
    .accel_ecb_decrypt = kuznyechik_ecb_decrypt_blocks,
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
