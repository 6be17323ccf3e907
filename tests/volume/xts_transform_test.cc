// SPDX-License-Identifier: GPL-3.0-or-later
#include "volume/xts_transform.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "tests/support/test_bytes.h"
#include "volume/xts_cipher_suite.h"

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

const char* EngineName(XtsEngine engine) { return XtsEngineName(engine); }

// Every engine that carries `cipher` here, the measured choice first. On this project's machines
// (AES-NI, VAES, AVX-512) that is every engine of the cipher: a missing one fails the test.
std::vector<XtsEngine> EnginesFor(int cipher) {
  std::vector<XtsEngine> engines = {XtsEngine::kPreferred};
  for (XtsEngine engine : kXtsEngines) {
    if (XtsEngineRuns(cipher, engine)) engines.push_back(engine);
  }
  return engines;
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
TEST_F(XtsTest, Ieee1619Vector10OnEveryAesEngine) {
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
  EXPECT_EQ(EnginesFor(kXtsAes).size(), 4u);  // measured, libgcrypt, generic, VAES
  for (XtsEngine engine : EnginesFor(kXtsAes)) {
    SCOPED_TRACE(EngineName(engine));
    auto cipher = Keyed(aes, keys, engine);
    EXPECT_EQ(Run(cipher.get(), kEncrypt, plain, 0xff), expected);
    EXPECT_EQ(Run(cipher.get(), kDecrypt, expected, 0xff), plain);
  }
}

// IEEE Std 1619-2007 annex B, XTS-AES-256 vector 11: the same keys and plaintext, unit 0xffff
// (the tweak's second byte set).
TEST_F(XtsTest, Ieee1619Vector11OnEveryAesEngine) {
  const auto keys = FromHex(
      "2718281828459045235360287471352662497757247093699959574966967627"
      "3141592653589793238462643383279502884197169399375105820974944592");
  std::vector<uint8_t> plain(512);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i);
  const auto expected = FromHex(
      "77a31251618a15e6b92d1d66dffe7b50b50bad552305ba0217a610688eff7e11"
      "e1d0225438e093242d6db274fde801d4cae06f2092c728b2478559df58e837c2"
      "469ee4a4fa794e4bbc7f39bc026e3cb72c33b0888f25b4acf56a2a9804f1ce6d"
      "3d6e1dc6ca181d4b546179d55544aa7760c40d06741539c7e3cd9d2f6650b201"
      "3fd0eeb8c2b8e3d8d240ccae2d4c98320a7442e1c8d75a42d6e6cfa4c2eca179"
      "8d158c7aecdf82490f24bb9b38e108bcda12c3faf9a21141c3613b58367f922a"
      "aa26cd22f23d708dae699ad7cb40a8ad0b6e2784973dcb605684c08b8d6998c6"
      "9aac049921871ebb65301a4619ca80ecb485a31d744223ce8ddc2394828d6a80"
      "470c092f5ba413c3378fa6054255c6f9df4495862bbb3287681f931b687c888a"
      "bf844dfc8fc28331e579928cd12bd2390ae123cf03818d14dedde5c0c24c8ab0"
      "18bfca75ca096f2d531f3d1619e785f1ada437cab92e980558b3dce1474afb75"
      "bfedbf8ff54cb2618e0244c9ac0d3c66fb51598cd2db11f9be39791abe447c63"
      "094f7c453b7ff87cb5bb36b7c79efb0872d17058b83b15ab0866ad8a58656c5a"
      "7e20dbdf308b2461d97c0ec0024a2715055249cf3b478ddd4740de654f75ca68"
      "6e0d7345c69ed50cdc2a8b332b1f8824108ac937eb050585608ee734097fc090"
      "54fbff89eeaeea791f4a7ab1f9868294a4f9e27b42af8100cb9d59cef9645803");
  for (XtsEngine engine : EnginesFor(kXtsAes)) {
    SCOPED_TRACE(EngineName(engine));
    auto cipher = Keyed(FindXtsChain("AES"), keys, engine);
    EXPECT_EQ(Run(cipher.get(), kEncrypt, plain, 0xffff), expected);
    EXPECT_EQ(Run(cipher.get(), kDecrypt, expected, 0xffff), plain);
  }
}

// Every engine of every cipher equals the generic XTS over the registered descriptor, both
// directions, for runs of 1 to 9 units and one of 64, from unit numbers whose count crosses a
// byte, 2^32 and 2^64 inside the run, and from buffers at odd addresses.
TEST_F(XtsTest, EveryEngineEqualsTheGenericOneAtEveryLengthStartAndAlignment) {
  const size_t unitCounts[] = {1, 2, 3, 4, 5, 7, 8, 9, 64};
  const uint64_t starts[] = {0, 0xfe, 0xFFFFFFFFull - 2, 0xFFFFFFFFFFFFFFFDull};
  const size_t offsets[] = {0, 1, 8, 16, 37};
  for (int cipher = 0; cipher < kXtsCipherKinds; ++cipher) {
    SCOPED_TRACE(kXtsCiphers[cipher].name);
    const int chain = FindXtsChain(kXtsCiphers[cipher].name);
    const auto keys = Pattern(XtsChainKeyBytes(chain), 300 + cipher);
    auto generic = Keyed(chain, keys, XtsEngine::kGeneric);
    for (XtsEngine engine : EnginesFor(cipher)) {
      SCOPED_TRACE(EngineName(engine));
      auto tried = Keyed(chain, keys, engine);
      for (size_t units : unitCounts) {
        for (uint64_t start : starts) {
          for (size_t offset : offsets) {
            SCOPED_TRACE(testing::Message()
                         << units << " units from " << start << " at +" << offset);
            const auto plain = Pattern(units * 512, static_cast<uint32_t>(units + start));
            std::vector<uint8_t> buffer(offset + plain.size());
            std::copy(plain.begin(), plain.end(), buffer.begin() + offset);
            uint8_t* at = buffer.data() + offset;
            ASSERT_TRUE(tried->Transform(kEncrypt, at, plain.size(), start));
            const std::vector<uint8_t> sealed(at, at + plain.size());
            ASSERT_EQ(sealed, Run(generic.get(), kEncrypt, plain, start));
            ASSERT_TRUE(tried->Transform(kDecrypt, at, plain.size(), start));
            ASSERT_EQ(std::vector<uint8_t>(at, at + plain.size()), plain);
          }
        }
      }
    }
  }
}

// A unit size other than 512 bytes still works on every engine (the VAES engine hands it on).
TEST_F(XtsTest, OtherUnitSizesOnEveryAesEngine) {
  const auto keys = Pattern(64, 44);
  const auto plain = Pattern(3 * 4096, 45);
  auto generic = Keyed(FindXtsChain("AES"), keys, XtsEngine::kGeneric);
  std::vector<uint8_t> expected = plain;
  ASSERT_TRUE(generic->Transform(kEncrypt, expected.data(), expected.size(), 5, 4096));
  for (XtsEngine engine : EnginesFor(kXtsAes)) {
    SCOPED_TRACE(EngineName(engine));
    auto cipher = Keyed(FindXtsChain("AES"), keys, engine);
    std::vector<uint8_t> data = plain;
    ASSERT_TRUE(cipher->Transform(kEncrypt, data.data(), data.size(), 5, 4096));
    EXPECT_EQ(data, expected);
  }
}

// An engine that cannot carry a cipher is refused by name, not run.
TEST_F(XtsTest, RefusesAnEngineThatCannotCarryTheCipher) {
  std::string error;
  const auto keys = Pattern(64, 3);
  EXPECT_EQ(
      XtsChainCipher::Create(FindXtsChain("Serpent"), keys.data(), XtsEngine::kAesVaes512, &error),
      nullptr);
  EXPECT_NE(error.find("VAES"), std::string::npos) << error;
  EXPECT_EQ(XtsChainCipher::Create(FindXtsChain("Kuznyechik"), keys.data(), XtsEngine::kLibgcrypt,
                                   &error),
            nullptr);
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
    for (XtsEngine engine : EnginesFor(kXtsAes)) {
      SCOPED_TRACE(EngineName(engine));
      auto cipher = Keyed(FindXtsChain("AES"), keys, engine);
      EXPECT_EQ(Run(cipher.get(), kEncrypt, plain, first), expected);
      EXPECT_EQ(Run(cipher.get(), kDecrypt, expected, first), plain);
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
