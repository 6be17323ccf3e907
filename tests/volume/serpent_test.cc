// SPDX-License-Identifier: GPL-3.0-or-later
#include "volume/serpent.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct SerpentVector {
  const char* name;
  int keyLength;
  uint8_t key[32];
  uint8_t plain[16];
  uint8_t cipher[16];
};

// Published Serpent answers, bytes in memory order (each the byte-reversed form of the hex
// strings of the submission's test files).
const SerpentVector kVectors[] = {
    {"vector 1: 128-bit key, top key bit",
     16,
     {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80},
     {0},
     {0xdd, 0xd2, 0x6b, 0x98, 0xa5, 0xff, 0xd8, 0x2c, 0x05, 0x34, 0x5a, 0x9d, 0xad, 0xbf, 0xaf,
      0x49}},
    {"vector 2: 128-bit key, top plaintext bit",
     16,
     {0},
     {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80},
     {0x4a, 0xe9, 0xa2, 0x0b, 0x2b, 0x14, 0xa1, 0x02, 0x90, 0xcb, 0xb8, 0x20, 0xb7, 0xff, 0xb5,
      0x10}},
    {"vector 3: 192-bit key",
     24,
     {0},
     {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x08},
     {0xe1, 0x1b, 0x01, 0x52, 0x4e, 0xa1, 0xf4, 0x65, 0xa2, 0xa2, 0x00, 0x43, 0xeb, 0x9f, 0x7e,
      0x8a}},
    {"vector 4: 256-bit key, lowest key bit",
     32,
     {0x01},
     {0},
     {0xe0, 0x88, 0x5d, 0x44, 0x60, 0x37, 0x34, 0x69, 0xd1, 0xfa, 0x6c, 0x36, 0xa6, 0xe1, 0xc5,
      0x2f}},
    {"vector 5: 256-bit key, byte 6",
     32,
     {0, 0, 0, 0, 0, 0, 0x10},
     {0},
     {0x17, 0xc6, 0x25, 0x8e, 0x60, 0x09, 0xe2, 0x82, 0x66, 0x18, 0x69, 0xd5, 0x25, 0xf7, 0xd2,
      0x04}},
    {"vector 6: 256-bit key, plaintext byte 6",
     32,
     {0},
     {0, 0, 0, 0, 0, 0, 0x20},
     {0x9f, 0xe1, 0x43, 0x25, 0x0d, 0x00, 0xe2, 0x56, 0x96, 0xb0, 0x1e, 0x0a, 0x2e, 0xd0, 0x5d,
      0xb3}},
};

TEST(SerpentTest, PublishedVectorsEncryptAndDecrypt) {
  for (const SerpentVector& v : kVectors) {
    SCOPED_TRACE(v.name);
    symmetric_key key;
    ASSERT_EQ(serpent_setup(v.key, v.keyLength, 0, &key), CRYPT_OK);
    uint8_t out[16], back[16];
    ASSERT_EQ(serpent_ecb_encrypt(v.plain, out, &key), CRYPT_OK);
    EXPECT_EQ(0, std::memcmp(out, v.cipher, 16)) << "encrypt";
    ASSERT_EQ(serpent_ecb_decrypt(v.cipher, back, &key), CRYPT_OK);
    EXPECT_EQ(0, std::memcmp(back, v.plain, 16)) << "decrypt";
  }
}

// The self-test must really run: "not performed" would be a failure here.
TEST(SerpentTest, SelfTestRunsAndPasses) { EXPECT_EQ(serpent_test(), CRYPT_OK); }

// A 20-byte key is padded with one 01 byte and zeros, so it equals that 32-byte key.
TEST(SerpentTest, ShortKeyIsPaddedWithOne) {
  uint8_t shortKey[20];
  for (int i = 0; i < 20; ++i) shortKey[i] = static_cast<uint8_t>(0xA0 + i);
  uint8_t padded[32] = {};
  std::memcpy(padded, shortKey, 20);
  padded[20] = 0x01;
  uint8_t zeroPadded[32] = {};
  std::memcpy(zeroPadded, shortKey, 20);

  symmetric_key a, b, c;
  ASSERT_EQ(serpent_setup(shortKey, 20, 0, &a), CRYPT_OK);
  ASSERT_EQ(serpent_setup(padded, 32, 0, &b), CRYPT_OK);
  ASSERT_EQ(serpent_setup(zeroPadded, 32, 0, &c), CRYPT_OK);
  const uint8_t plain[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  uint8_t outA[16], outB[16], outC[16];
  serpent_ecb_encrypt(plain, outA, &a);
  serpent_ecb_encrypt(plain, outB, &b);
  serpent_ecb_encrypt(plain, outC, &c);
  EXPECT_EQ(0, std::memcmp(outA, outB, 16));
  EXPECT_NE(0, std::memcmp(outA, outC, 16));
}

TEST(SerpentTest, SetupAndKeySizeLimits) {
  const uint8_t key[33] = {};
  symmetric_key k;
  struct {
    const char* name;
    int length;
    int rounds;
    int expected;
  } cases[] = {
      {"15-byte key", 15, 0, CRYPT_INVALID_KEYSIZE},
      {"16-byte key", 16, 0, CRYPT_OK},
      {"17-byte key", 17, 0, CRYPT_OK},
      {"32-byte key", 32, 0, CRYPT_OK},
      {"33-byte key", 33, 0, CRYPT_INVALID_KEYSIZE},
      {"32 rounds", 32, 32, CRYPT_OK},
      {"16 rounds", 32, 16, CRYPT_INVALID_ROUNDS},
  };
  for (const auto& c : cases)
    EXPECT_EQ(serpent_setup(key, c.length, c.rounds, &k), c.expected) << c.name;

  struct {
    int in;
    int result;
    int out;
  } sizes[] = {{15, CRYPT_INVALID_KEYSIZE, 15},
               {16, CRYPT_OK, 16},
               {24, CRYPT_OK, 24},
               {32, CRYPT_OK, 32},
               {33, CRYPT_OK, 32},
               {100, CRYPT_OK, 32}};
  for (const auto& s : sizes) {
    int size = s.in;
    EXPECT_EQ(serpent_keysize(&size), s.result) << s.in;
    EXPECT_EQ(size, s.out) << s.in;
  }
}

}  // namespace
