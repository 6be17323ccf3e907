// SPDX-License-Identifier: GPL-3.0-or-later
// AES-LRW with the AES instructions, each engine the CPU runs, against two referees: the general
// LRW loop over the registered AES, and LibTomCrypt's AES with the whitening applied block by
// block. Random keys, every count of blocks up to 64 (every remainder of the registers and of the
// groups of eight), longer runs up to 4096, block indices around the 32-block runs, sector
// starts, carries far up the index and the 64-bit wrap.
#include "volume/aes_lrw.h"

#include <gtest/gtest.h>
#include <tomcrypt.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <ostream>
#include <random>
#include <vector>

#include "volume/cipher_suite.h"
#include "volume/crypto_context.h"
#include "volume/lrw_transform.h"

// Names the engine in failure messages.
void PrintTo(AesLrwEngine engine, std::ostream* os) { *os << AesLrwEngineName(engine); }

namespace {

class AesLrwTest : public ::testing::TestWithParam<AesLrwEngine> {
 protected:
  void SetUp() override {
    ASSERT_EQ(RegisterCrypto(), 0);
    if (!AesLrwAvailable()) GTEST_SKIP() << "no AES instructions, or the reference routes chosen";
    if (!AesLrwEngineRuns(GetParam())) {
      GTEST_SKIP() << "this CPU does not run " << AesLrwEngineName(GetParam());
    }
    before_ = CurrentAesLrwEngine();
    ASSERT_TRUE(UseAesLrwEngine(GetParam()));
  }
  void TearDown() override {
    if (before_) UseAesLrwEngine(*before_);
    aes_desc.done(&tomcrypt_);
  }

  // Keys chain 0 in `fused` (with the AES-LRW keys) and `general` (without) alike, and
  // LibTomCrypt's AES with the same key.
  void KeyAll(std::mt19937_64& random) {
    uint8_t keys[32], lrw[16];
    for (auto& b : keys) b = static_cast<uint8_t>(random());
    for (auto& b : lrw) b = static_cast<uint8_t>(random());
    ClearCryptoContext(fused.get());
    ClearCryptoContext(general.get());
    ASSERT_TRUE(KeyChain(fused.get(), 0, keys, lrw));
    ASSERT_TRUE(KeyChain(general.get(), 0, keys, lrw));
    ASSERT_EQ(fused->aesLrwReady, 1);
    general->aesLrwReady = 0;
    aes_desc.done(&tomcrypt_);
    ASSERT_EQ(aes_desc.setup(keys, 32, 0, &tomcrypt_), CRYPT_OK);
  }

  // C = E(P ^ T) ^ T block by block with LibTomCrypt's AES, T from the general whitening.
  std::vector<uint8_t> Referee(int direction, const std::vector<uint8_t>& in, uint64_t first) {
    std::vector<uint8_t> out = in;
    for (size_t at = 0; at + 16 <= in.size(); at += 16) {
      uint8_t t[16], x[16];
      LrwWhitening(general.get(), first + at / 16, t);
      for (int b = 0; b < 16; ++b) x[b] = in[at + b] ^ t[b];
      if (direction == kEncrypt) {
        EXPECT_EQ(aes_desc.ecb_encrypt(x, x, &tomcrypt_), CRYPT_OK);
      } else {
        EXPECT_EQ(aes_desc.ecb_decrypt(x, x, &tomcrypt_), CRYPT_OK);
      }
      for (int b = 0; b < 16; ++b) out[at + b] = x[b] ^ t[b];
    }
    return out;
  }

  CryptoContextHolder fused, general;

 private:
  std::optional<AesLrwEngine> before_;
  symmetric_key tomcrypt_{};
};

TEST_P(AesLrwTest, EqualsBothRefereesAtEveryAlignmentAndLengthBothDirectionsInAndOutOfPlace) {
  std::mt19937_64 random(7);
  const uint64_t kFirstBlocks[] = {
      0,
      1,
      2,
      3,
      5,
      31,
      32,
      33,                        // run starts and ends; 1 and 33 start sectors 0 and 1
      1000003,                   // a sector's middle
      (uint64_t{1} << 63) - 40,  // the step between runs carries through 58 bits
      ~uint64_t{0} - 40,
      ~uint64_t{0}  // the index wraps to 0
  };
  std::vector<size_t> counts;
  for (size_t n = 1; n <= 64; ++n) counts.push_back(n);
  for (size_t n : {95, 96, 97, 224, 255, 257, 1000, 4095, 4096}) counts.push_back(n);
  for (int key = 0; key < 3; ++key) {
    KeyAll(random);
    for (uint64_t first : kFirstBlocks) {
      for (size_t blocks : counts) {
        SCOPED_TRACE(testing::Message() << AesLrwEngineName(GetParam()) << " key " << key
                                        << " first " << first << " blocks " << blocks);
        std::vector<uint8_t> data(blocks * 16 + 5);  // trailing bytes stay untouched
        for (auto& b : data) b = static_cast<uint8_t>(random());
        for (int direction : {kEncrypt, kDecrypt}) {
          std::vector<uint8_t> expected = data, outOfPlace = data, inPlace = data;
          LrwTransform(general.get(), direction, data.data(), expected.data(), data.size(), first);
          ASSERT_EQ(Referee(direction, data, first), expected);
          LrwTransform(fused.get(), direction, data.data(), outOfPlace.data(), data.size(), first);
          LrwTransform(fused.get(), direction, inPlace.data(), inPlace.data(), data.size(), first);
          ASSERT_EQ(outOfPlace, expected);
          ASSERT_EQ(inPlace, expected);
          ASSERT_NE(expected, data);
        }
      }
    }
  }
}

TEST_P(AesLrwTest, SectorsRoundTripThroughEveryOtherEngine) {
  // Written with one engine, read with another: a volume does not depend on the CPU it met.
  std::mt19937_64 random(5);
  KeyAll(random);
  for (size_t sectors : {1, 3, 7}) {
    std::vector<uint8_t> plain(512 * sectors);
    for (auto& b : plain) b = static_cast<uint8_t>(random());
    std::vector<uint8_t> sealed(plain.size());
    const uint64_t first = 32 * 12345 + 1;  // sector 12345
    LrwTransform(fused.get(), kEncrypt, plain.data(), sealed.data(), sealed.size(), first);
    for (AesLrwEngine other :
         {AesLrwEngine::kAesNi, AesLrwEngine::kVaes256, AesLrwEngine::kVaes512}) {
      if (!UseAesLrwEngine(other)) continue;
      SCOPED_TRACE(testing::Message() << AesLrwEngineName(GetParam()) << " then "
                                      << AesLrwEngineName(other) << ", " << sectors << " sectors");
      std::vector<uint8_t> back(sealed.size());
      LrwTransform(fused.get(), kDecrypt, sealed.data(), back.data(), back.size(), first);
      EXPECT_EQ(back, plain);
    }
    UseAesLrwEngine(GetParam());
  }
}

TEST_P(AesLrwTest, HeaderTrialsStopAfterTheFirstBlockAsTheGeneralLoopDoes) {
  std::mt19937_64 random(11);
  KeyAll(random);
  std::vector<uint8_t> plain(448, 0x41);
  std::memcpy(plain.data(), "TRUE", 4);
  std::vector<uint8_t> sealed(plain.size());
  LrwTransform(general.get(), kEncrypt, plain.data(), sealed.data(), sealed.size(), 1);
  fused->headerTrial = 1;
  // The right key: everything decrypted.
  std::vector<uint8_t> out(sealed.size(), 0);
  LrwTransform(fused.get(), kDecrypt, sealed.data(), out.data(), out.size(), 1);
  EXPECT_EQ(out, plain);
  // A wrong one: the first block only, the rest of the output untouched.
  std::vector<uint8_t> garbage(sealed.size(), 0x5A);
  std::fill(out.begin(), out.end(), 0);
  LrwTransform(fused.get(), kDecrypt, garbage.data(), out.data(), out.size(), 1);
  EXPECT_NE(std::memcmp(out.data(), "TRUE", 4), 0);
  EXPECT_TRUE(std::all_of(out.begin() + 16, out.end(), [](uint8_t b) { return b == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Engines, AesLrwTest,
                         ::testing::Values(AesLrwEngine::kAesNi, AesLrwEngine::kVaes256,
                                           AesLrwEngine::kVaes512),
                         [](const testing::TestParamInfo<AesLrwEngine>& info) {
                           switch (info.param) {
                             case AesLrwEngine::kAesNi:
                               return "AesNi";
                             case AesLrwEngine::kVaes256:
                               return "Vaes256";
                             case AesLrwEngine::kVaes512:
                               return "Vaes512";
                           }
                           return "Unknown";
                         });

}  // namespace
