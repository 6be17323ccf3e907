// SPDX-License-Identifier: GPL-3.0-or-later
#include "volume/xts_transform.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "volume/xts_cipher_suite.h"
#include "tests/support/test_bytes.h"

namespace {

std::vector<uint8_t> Pattern(size_t length, uint32_t seed) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) {
    seed = seed * 1103515245u + 12345u;
    bytes[i] = static_cast<uint8_t>(seed >> 16);
  }
  return bytes;
}

const XtsEngine kEngines[] = {XtsEngine::kPreferred, XtsEngine::kGeneric};

const char* EngineName(XtsEngine engine) {
  return engine == XtsEngine::kPreferred ? "libgcrypt" : "generic";
}

class XtsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(RegisterXtsCiphers()); }

  static std::unique_ptr<XtsChainCipher> Keyed(int chain, const std::vector<uint8_t>& keys,
                                               XtsEngine engine) {
    std::string error;
    auto cipher = XtsChainCipher::Create(chain, keys.data(), engine, &error);
    EXPECT_NE(cipher, nullptr) << error;
    return cipher;
  }

  static std::vector<uint8_t> Run(XtsChainCipher* cipher, int direction, std::vector<uint8_t> data,
                                  uint64_t firstUnit) {
    EXPECT_TRUE(cipher->Transform(direction, data.data(), data.size(), firstUnit));
    return data;
  }
};

// IEEE Std 1619-2007 annex B, XTS-AES-256 vector 10: one 512-byte data unit numbered 0xff.
TEST_F(XtsTest, Ieee1619Vector10OnBothEngines) {
  const auto keys = FromHex(
      "2718281828459045235360287471352662497757247093699959574966967627"
      "3141592653589793238462643383279502884197169399375105820974944592");
  std::vector<uint8_t> plain(512);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i);
  const auto expected = FromHex(
      "1c3b3a102f770386e4836c99e370cf9bea00803f5e482357a4ae12d414a3e63b"
      "5d31e276f8fe4a8d66b317f9ac683f44680a86ac35adfc3345befecb4bb188fd"
      "5776926c49a3095eb108fd1098baec70aaa66999a72a82f27d848b21d4a741b0"
      "c5cd4d5fff9dac89aeba122961d03a757123e9870f8acf1000020887891429ca"
      "2a3e7a7d7df7b10355165c8b9a6d0a7de8b062c4500dc4cd120c0f7418dae3d0"
      "b5781c34803fa75421c790dfe1de1834f280d7667b327f6c8cd7557e12ac3a0f"
      "93ec05c52e0493ef31a12d3d9260f79a289d6a379bc70c50841473d1a8cc81ec"
      "583e9645e07b8d9670655ba5bbcfecc6dc3966380ad8fecb17b6ba02469a020a"
      "84e18e8f84252070c13e9f1f289be54fbc481457778f616015e1327a02b140f1"
      "505eb309326d68378f8374595c849d84f4c333ec4423885143cb47bd71c5edae"
      "9be69a2ffeceb1bec9de244fbe15992b11b77c040f12bd8f6a975a44a0f90c29"
      "a9abc3d4d893927284c58754cce294529f8614dcd2aba991925fedc4ae74ffac"
      "6e333b93eb4aff0479da9a410e4450e0dd7ae4c6e2910900575da401fc07059f"
      "645e8b7e9bfdef33943054ff84011493c27b3429eaedb4ed5376441a77ed4385"
      "1ad77f16f541dfd269d50d6a5f14fb0aab1cbb4c1550be97f7ab4066193c4caa"
      "773dad38014bd2092fa755c824bb5e54c4f36ffda9fcea70b9c6e693e148c151");
  const int aes = FindXtsChain("AES");
  for (XtsEngine engine : kEngines) {
    SCOPED_TRACE(EngineName(engine));
    auto cipher = Keyed(aes, keys, engine);
    EXPECT_EQ(Run(cipher.get(), kEncrypt, plain, 0xff), expected);
    EXPECT_EQ(Run(cipher.get(), kDecrypt, expected, 0xff), plain);
  }
}

// Several consecutive units, including unit numbers whose increment carries across bytes and
// wraps at 2^64, against libcrypto's independent XTS-AES-256.
TEST_F(XtsTest, AesMatchesLibcryptoAcrossUnitsAndTweakCarries) {
  const auto keys = Pattern(64, 7);
  const auto plain = Pattern(4 * 512, 8);
  const uint64_t starts[] = {0, 1, 0xFFFFFFFFull - 1, 0xFFFFFFFFFFFFFFFEull};
  for (uint64_t first : starts) {
    SCOPED_TRACE(first);
    std::vector<uint8_t> expected(plain.size());
    for (size_t unit = 0; unit < 4; ++unit) {
      uint8_t iv[16] = {};
      const uint64_t n = first + unit;  // wraps past 2^64 - 1 like the unit counter
      for (int i = 0; i < 8; ++i) iv[i] = static_cast<uint8_t>(n >> (8 * i));
      EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
      int produced = 0;
      ASSERT_EQ(EVP_EncryptInit_ex(ctx, EVP_aes_256_xts(), nullptr, keys.data(), iv), 1);
      ASSERT_EQ(EVP_EncryptUpdate(ctx, expected.data() + 512 * unit, &produced,
                                  plain.data() + 512 * unit, 512),
                1);
      EVP_CIPHER_CTX_free(ctx);
    }
    for (XtsEngine engine : kEngines) {
      SCOPED_TRACE(EngineName(engine));
      auto cipher = Keyed(FindXtsChain("AES"), keys, engine);
      EXPECT_EQ(Run(cipher.get(), kEncrypt, plain, first), expected);
    }
  }
}

// libgcrypt's XTS and the generic one over the LibTomCrypt descriptors agree for every chain,
// and each decrypts what it encrypted.
TEST_F(XtsTest, EnginesAgreeForEveryChain) {
  const auto plain = Pattern(3 * 512, 21);
  for (int chain = 0; chain < kXtsChainCount; ++chain) {
    SCOPED_TRACE(kXtsChains[chain].name);
    const auto keys = Pattern(XtsChainKeyBytes(chain), 100 + chain);
    auto preferred = Keyed(chain, keys, XtsEngine::kPreferred);
    auto generic = Keyed(chain, keys, XtsEngine::kGeneric);
    const auto a = Run(preferred.get(), kEncrypt, plain, 0x123456789ull);
    const auto b = Run(generic.get(), kEncrypt, plain, 0x123456789ull);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, plain);
    EXPECT_EQ(Run(generic.get(), kDecrypt, a, 0x123456789ull), plain);
    EXPECT_EQ(Run(preferred.get(), kDecrypt, b, 0x123456789ull), plain);
  }
}

// A cascade is its ciphers' own XTS passes in documented order: "AES-Twofish-Serpent" runs
// Serpent with the first primary and first secondary key, then Twofish with the second pair,
// then AES with the third.
TEST_F(XtsTest, CascadeIsSinglePassesInDocumentedOrderAndKeyLayout) {
  const int cascade = FindXtsChain("AES-Twofish-Serpent");
  ASSERT_GE(cascade, 0);
  const auto keys = Pattern(XtsChainKeyBytes(cascade), 5);
  ASSERT_EQ(keys.size(), 6 * kXtsKeyBytes);
  const auto plain = Pattern(2 * 512, 6);
  auto pairFor = [&](int position) {
    std::vector<uint8_t> pair(keys.begin() + 32 * position, keys.begin() + 32 * position + 32);
    pair.insert(pair.end(), keys.begin() + 96 + 32 * position,
                keys.begin() + 96 + 32 * position + 32);
    return pair;
  };
  auto serpent = Keyed(FindXtsChain("Serpent"), pairFor(0), XtsEngine::kGeneric);
  auto twofish = Keyed(FindXtsChain("Twofish"), pairFor(1), XtsEngine::kGeneric);
  auto aes = Keyed(FindXtsChain("AES"), pairFor(2), XtsEngine::kGeneric);
  const auto expected =
      Run(aes.get(), kEncrypt,
          Run(twofish.get(), kEncrypt, Run(serpent.get(), kEncrypt, plain, 9), 9), 9);
  for (XtsEngine engine : kEngines) {
    SCOPED_TRACE(EngineName(engine));
    auto chain = Keyed(cascade, keys, engine);
    EXPECT_EQ(Run(chain.get(), kEncrypt, plain, 9), expected);
  }
}

TEST_F(XtsTest, ChainTableMatchesTheDocumentedNames) {
  // Encryption order is the name read backwards; key bytes are two keys per cipher.
  for (int chain = 0; chain < kXtsChainCount; ++chain) {
    const XtsChain& c = kXtsChains[chain];
    std::string reversed;
    for (int i = c.cipherCount - 1; i >= 0; --i) {
      reversed += kXtsCiphers[c.cipher[i]].name;
      if (i > 0) reversed += "-";
    }
    EXPECT_EQ(reversed, c.name);
    EXPECT_EQ(XtsChainKeyBytes(chain), 64u * c.cipherCount);
  }
  EXPECT_EQ(kXtsChainCount, 15);
  EXPECT_EQ(FindXtsChain("Twofish-AES"), -1);  // an LRW-era chain, not an XTS one
}

TEST_F(XtsTest, RefusesPartialDataUnits) {
  auto cipher = Keyed(FindXtsChain("Serpent"), Pattern(64, 1), XtsEngine::kGeneric);
  std::vector<uint8_t> data(700);
  EXPECT_FALSE(cipher->Transform(kEncrypt, data.data(), data.size(), 0));
  EXPECT_FALSE(cipher->Transform(kEncrypt, data.data(), 48, 0, 24));
}

}  // namespace
