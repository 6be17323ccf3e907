// SPDX-License-Identifier: GPL-3.0-or-later
// Camellia and Kuznyechik one-block vectors from their standards, through the LibTomCrypt
// descriptors the XTS code uses and, for Camellia, through libgcrypt too.
#include <gcrypt.h>
#include <gtest/gtest.h>
#include <tomcrypt.h>

#include <string>
#include <vector>

#include "volume/gcrypt_setup.h"
#include "volume/kuznyechik.h"
#include "volume/xts_cipher_suite.h"
#include "tests/support/test_bytes.h"

namespace {

struct BlockVector {
  const char* source;
  const char* cipher;  // LibTomCrypt name
  const char* key;
  const char* plain;
  const char* encrypted;
};

const BlockVector kVectors[] = {
    {"RFC 3713 appendix A, 256-bit key", "camellia",
     "0123456789abcdeffedcba987654321000112233445566778899aabbccddeeff",
     "0123456789abcdeffedcba9876543210", "9acc237dff16d76c20ef7c919e3a7509"},
    {"RFC 7801 section 5.5", "kuznyechik",
     "8899aabbccddeeff0011223344556677fedcba98765432100123456789abcdef",
     "1122334455667700ffeeddccbbaa9988", "7f679d90bebc24305a468d42b9d4edcd"},
};

TEST(BlockCipherVectors, DescriptorsEncryptAndDecryptTheStandardsExamples) {
  ASSERT_TRUE(RegisterXtsCiphers());
  for (const BlockVector& v : kVectors) {
    SCOPED_TRACE(v.source);
    const int index = find_cipher(v.cipher);
    ASSERT_GE(index, 0);
    const auto key = FromHex(v.key), plain = FromHex(v.plain), encrypted = FromHex(v.encrypted);
    symmetric_key skey;
    ASSERT_EQ(cipher_descriptor[index].setup(key.data(), 32, 0, &skey), CRYPT_OK);
    std::vector<uint8_t> out(16), back(16);
    ASSERT_EQ(cipher_descriptor[index].ecb_encrypt(plain.data(), out.data(), &skey), CRYPT_OK);
    ASSERT_EQ(cipher_descriptor[index].ecb_decrypt(out.data(), back.data(), &skey), CRYPT_OK);
    cipher_descriptor[index].done(&skey);
    EXPECT_EQ(out, encrypted);
    EXPECT_EQ(back, plain);
  }
}

TEST(BlockCipherVectors, CamelliaInLibgcryptMatchesRfc3713) {
  ASSERT_TRUE(EnsureGcrypt());
  const BlockVector& v = kVectors[0];
  const auto key = FromHex(v.key), plain = FromHex(v.plain);
  gcry_cipher_hd_t handle;
  ASSERT_EQ(gcry_cipher_open(&handle, GCRY_CIPHER_CAMELLIA256, GCRY_CIPHER_MODE_ECB, 0), 0u);
  ASSERT_EQ(gcry_cipher_setkey(handle, key.data(), key.size()), 0u);
  std::vector<uint8_t> out(16);
  ASSERT_EQ(gcry_cipher_encrypt(handle, out.data(), 16, plain.data(), 16), 0u);
  gcry_cipher_close(handle);
  EXPECT_EQ(out, FromHex(v.encrypted));
}

TEST(BlockCipherVectors, KuznyechikSelfTestAndKeySizes) {
  EXPECT_EQ(kuznyechik_test(), CRYPT_OK);
  int size = 16;
  EXPECT_EQ(kuznyechik_keysize(&size), CRYPT_INVALID_KEYSIZE);
  size = 64;
  EXPECT_EQ(kuznyechik_keysize(&size), CRYPT_OK);
  EXPECT_EQ(size, 32);
  symmetric_key skey;
  const auto key = FromHex(kVectors[1].key);
  EXPECT_EQ(kuznyechik_setup(key.data(), 16, 0, &skey), CRYPT_INVALID_KEYSIZE);
  EXPECT_EQ(kuznyechik_setup(key.data(), 32, 12, &skey), CRYPT_INVALID_ROUNDS);
}

}  // namespace
