// SPDX-License-Identifier: GPL-3.0-or-later
#include "volume/pbkdf2.h"

#include <gtest/gtest.h>
#include <tomcrypt.h>

#include <random>
#include <string>
#include <vector>

#include "volume/cipher_suite.h"
#include "tests/support/test_bytes.h"

namespace {

class Pbkdf2Test : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(RegisterCrypto(), 0); }

  static std::vector<uint8_t> Derive(const std::vector<uint8_t>& password,
                                     const std::vector<uint8_t>& salt, int iterations, int hash,
                                     size_t length) {
    std::vector<uint8_t> out(length);
    EXPECT_EQ(Pbkdf2Hmac(password.data(), password.size(), salt.data(), salt.size(), iterations,
                         hash, out.data(), out.size()),
              CRYPT_OK);
    return out;
  }

  static std::vector<uint8_t> Reference(const std::vector<uint8_t>& password,
                                        const std::vector<uint8_t>& salt, int iterations, int hash,
                                        size_t length) {
    std::vector<uint8_t> out(length);
    unsigned long outLength = length;
    EXPECT_EQ(pkcs_5_alg2(password.data(), password.size(), salt.data(), salt.size(), iterations,
                          hash, out.data(), &outLength),
              CRYPT_OK);
    return out;
  }
};

// PBKDF2-HMAC-SHA1 test vectors of RFC 6070 (all but the 16,777,216-iteration one).
TEST_F(Pbkdf2Test, Rfc6070Vectors) {
  struct {
    const char* name;
    std::string password;
    std::string salt;
    int iterations;
    const char* expected;
  } cases[] = {
      {"1 iteration", "password", "salt", 1, "0c60c80f961f0e71f3a9b524af6012062fe037a6"},
      {"2 iterations", "password", "salt", 2, "ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957"},
      {"4096 iterations", "password", "salt", 4096, "4b007901b765489abead49d926f721d065a429c1"},
      {"25 bytes over two blocks", "passwordPASSWORDpassword",
       "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
       "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
      {"NUL bytes inside", std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096,
       "56fa6aa75548099dcc37d7f03425e0c3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> expected = FromHex(c.expected);
    EXPECT_EQ(Derive(Bytes(c.password), Bytes(c.salt), c.iterations, kSha1Index, expected.size()),
              expected);
  }
}

// Every registered hash against LibTomCrypt's own PBKDF2, with passwords shorter than, equal to
// and longer than the hash block (a long key is hashed first), at the header key's 152 bytes.
TEST_F(Pbkdf2Test, AgreesWithLibTomCryptForEveryHashAndPasswordLength) {
  std::mt19937 rng(6070);
  std::vector<uint8_t> salt(64);
  for (auto& b : salt) b = static_cast<uint8_t>(rng());
  for (int hash = 0; hash < kHashKinds; ++hash) {
    for (size_t length : {1, 19, 63, 64, 65, 128, 200}) {
      SCOPED_TRACE(testing::Message() << kHashNames[hash] << ", password of " << length);
      std::vector<uint8_t> password(length);
      for (auto& b : password) b = static_cast<uint8_t>(rng());
      EXPECT_EQ(Derive(password, salt, 3, hash, 152), Reference(password, salt, 3, hash, 152));
    }
    SCOPED_TRACE(testing::Message() << kHashNames[hash] << " at its header iteration count");
    EXPECT_EQ(Derive(Bytes("pw"), salt, kHashIterations[hash], hash, 152),
              Reference(Bytes("pw"), salt, kHashIterations[hash], hash, 152));
  }
}

// HMAC pads a short key with zeros, so an empty password derives what a single zero byte does
// (LibTomCrypt's own PBKDF2 refuses the empty key itself).
TEST_F(Pbkdf2Test, EmptyPasswordDerivesLikeOneZeroByte) {
  const std::vector<uint8_t> salt = Bytes("salt of sixty-four bytes, more or less; here it is, ok");
  for (int hash = 0; hash < kHashKinds; ++hash) {
    SCOPED_TRACE(kHashNames[hash]);
    std::vector<uint8_t> empty;
    EXPECT_EQ(Derive(empty, salt, 5, hash, 152), Reference({0}, salt, 5, hash, 152));
  }
}

TEST_F(Pbkdf2Test, RefusesBadArguments) {
  uint8_t out[20];
  const uint8_t password[] = {'p'};
  const uint8_t salt[] = {'s'};
  EXPECT_EQ(Pbkdf2Hmac(password, 1, salt, 1, 1, 31, out, 20), CRYPT_INVALID_HASH);
  EXPECT_EQ(Pbkdf2Hmac(password, 1, salt, 1, 1, -1, out, 20), CRYPT_INVALID_HASH);
  EXPECT_EQ(Pbkdf2Hmac(password, 1, salt, 1, 0, kSha1Index, out, 20), CRYPT_INVALID_ARG);
  EXPECT_EQ(Pbkdf2Hmac(password, 1, salt, 1, 1, kSha1Index, nullptr, 20), CRYPT_INVALID_ARG);
  EXPECT_EQ(Pbkdf2Hmac(nullptr, 4, salt, 1, 1, kSha1Index, out, 20), CRYPT_INVALID_ARG);
}

}  // namespace
