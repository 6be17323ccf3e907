// SPDX-License-Identifier: GPL-3.0-or-later
#include "volume/aes_cipher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "volume/cipher_suite.h"

namespace {

// Keys a LibTomCrypt AES schedule and ours with the same key; both are released at the end.
class KeyPair {
 public:
  KeyPair(const uint8_t* key, int length) {
    reference_ok_ = aes_desc.setup(key, length, 0, &reference_) == CRYPT_OK;
    ours_ok_ = aes_evp_setup(key, length, 0, &ours_) == CRYPT_OK;
  }
  ~KeyPair() { aes_evp_done(&ours_); }
  bool ok() const { return reference_ok_ && ours_ok_; }
  symmetric_key* reference() { return &reference_; }
  symmetric_key* ours() { return &ours_; }

 private:
  symmetric_key reference_, ours_;
  bool reference_ok_, ours_ok_;
};

TEST(AesCipherTest, RegistryIndexZeroIsOursWithAMultiBlockEntry) {
  ASSERT_EQ(RegisterCrypto(), 0);
  EXPECT_EQ(find_cipher("aes"), kAesIndex);
  EXPECT_STREQ(cipher_descriptor[kAesIndex].name, "aes");
  EXPECT_EQ(cipher_descriptor[kAesIndex].setup, &aes_evp_setup);
  EXPECT_NE(cipher_descriptor[kAesIndex].accel_ecb_encrypt, nullptr);
  EXPECT_NE(cipher_descriptor[kAesIndex].accel_ecb_decrypt, nullptr);
  // The self-test must really run: "not performed" is no pass.
  EXPECT_EQ(aes_evp_test(), CRYPT_OK);
}

// FIPS-197 appendix C through the registry and the library's ECB mode, as the volume uses it.
TEST(AesCipherTest, Fips197VectorsThroughTheRegistry) {
  ASSERT_EQ(RegisterCrypto(), 0);
  struct {
    const char* name;
    int keyLength;
    uint8_t ciphertext[16];
  } cases[] = {
      {"AES-128",
       16,
       {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30, 0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5,
        0x5a}},
      {"AES-192",
       24,
       {0xdd, 0xa9, 0x7c, 0xa4, 0x86, 0x4c, 0xdf, 0xe0, 0x6e, 0xaf, 0x70, 0xa0, 0xec, 0x0d, 0x71,
        0x91}},
      {"AES-256",
       32,
       {0x8e, 0xa2, 0xb7, 0xca, 0x51, 0x67, 0x45, 0xbf, 0xea, 0xfc, 0x49, 0x90, 0x4b, 0x49, 0x60,
        0x89}},
  };
  uint8_t key[32], plain[16];
  for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(i);
  for (int i = 0; i < 16; ++i) plain[i] = static_cast<uint8_t>(0x11 * i);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    symmetric_ECB state;
    ASSERT_EQ(ecb_start(kAesIndex, key, c.keyLength, 0, &state), CRYPT_OK);
    uint8_t out[16], back[16];
    ASSERT_EQ(ecb_encrypt(plain, out, 16, &state), CRYPT_OK);
    EXPECT_EQ(0, std::memcmp(out, c.ciphertext, 16));
    ASSERT_EQ(ecb_decrypt(out, back, 16, &state), CRYPT_OK);
    EXPECT_EQ(0, std::memcmp(back, plain, 16));
    ecb_done(&state);
  }
}

// Random keys of every size and random runs, single blocks and multi-block calls, separate and
// in-place buffers: every byte equals LibTomCrypt's own AES.
TEST(AesCipherTest, AgreesWithLibTomCryptOnRandomKeysAndBlocks) {
  std::mt19937_64 rng(0xAE5);
  const unsigned long runs[] = {1, 2, 7, 32, 33, 4096};
  for (int keyLength : {16, 24, 32}) {
    for (int trial = 0; trial < 8; ++trial) {
      SCOPED_TRACE(testing::Message() << "key " << keyLength << " trial " << trial);
      uint8_t key[32];
      for (auto& b : key) b = static_cast<uint8_t>(rng());
      KeyPair keys(key, keyLength);
      ASSERT_TRUE(keys.ok());
      for (unsigned long blocks : runs) {
        std::vector<uint8_t> plain(blocks * 16), expected(blocks * 16), got(blocks * 16);
        for (auto& b : plain) b = static_cast<uint8_t>(rng());
        for (unsigned long i = 0; i < blocks; ++i) {
          aes_desc.ecb_encrypt(&plain[i * 16], &expected[i * 16], keys.reference());
        }
        ASSERT_EQ(aes_evp_accel_ecb_encrypt(plain.data(), got.data(), blocks, keys.ours()),
                  CRYPT_OK);
        EXPECT_EQ(got, expected) << blocks << " blocks, encrypt";
        ASSERT_EQ(aes_evp_ecb_encrypt(plain.data(), got.data(), keys.ours()), CRYPT_OK);
        EXPECT_EQ(0, std::memcmp(got.data(), expected.data(), 16)) << "single block";

        std::vector<uint8_t> inPlace = expected;
        ASSERT_EQ(aes_evp_accel_ecb_decrypt(inPlace.data(), inPlace.data(), blocks, keys.ours()),
                  CRYPT_OK);
        EXPECT_EQ(inPlace, plain) << blocks << " blocks, decrypt in place";
        uint8_t one[16];
        aes_desc.ecb_decrypt(plain.data(), expected.data(), keys.reference());
        ASSERT_EQ(aes_evp_ecb_decrypt(plain.data(), one, keys.ours()), CRYPT_OK);
        EXPECT_EQ(0, std::memcmp(one, expected.data(), 16)) << "single block decrypt";
      }
    }
  }
}

TEST(AesCipherTest, RefusesWhatLibTomCryptRefuses) {
  uint8_t key[33] = {};
  struct {
    const char* name;
    int keyLength;
    int rounds;
    int expected;
  } cases[] = {
      {"15-byte key", 15, 0, CRYPT_INVALID_KEYSIZE},
      {"20-byte key", 20, 0, CRYPT_INVALID_KEYSIZE},
      {"33-byte key", 33, 0, CRYPT_INVALID_KEYSIZE},
      {"256-bit key with 10 rounds", 32, 10, CRYPT_INVALID_ROUNDS},
      {"128-bit key with 14 rounds", 16, 14, CRYPT_INVALID_ROUNDS},
      {"256-bit key with its 14 rounds", 32, 14, CRYPT_OK},
      {"192-bit key with its 12 rounds", 24, 12, CRYPT_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    symmetric_key reference, ours;
    EXPECT_EQ(aes_desc.setup(key, c.keyLength, c.rounds, &reference), c.expected);
    EXPECT_EQ(aes_evp_setup(key, c.keyLength, c.rounds, &ours), c.expected);
    aes_evp_done(&ours);
    aes_evp_done(&ours);  // a second release finds nothing to free
  }
  // A failed setup leaves no contexts behind to be used by mistake.
  symmetric_key failed;
  std::memset(&failed, 0xFF, sizeof failed);
  ASSERT_EQ(aes_evp_setup(key, 20, 0, &failed), CRYPT_INVALID_KEYSIZE);
  uint8_t block[16] = {};
  EXPECT_NE(aes_evp_ecb_encrypt(block, block, &failed), CRYPT_OK);

  const int sizes[][2] = {{16, 16}, {17, 16}, {24, 24}, {31, 24}, {32, 32}, {64, 32}};
  for (const auto& s : sizes) {
    int size = s[0];
    ASSERT_EQ(aes_evp_keysize(&size), CRYPT_OK);
    EXPECT_EQ(size, s[1]) << s[0];
  }
  int small = 15;
  EXPECT_EQ(aes_evp_keysize(&small), CRYPT_INVALID_KEYSIZE);
}

}  // namespace
