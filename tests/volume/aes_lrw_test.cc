// AES-LRW with the AES instructions against the general LRW loop over libcrypto's AES, on random
// keys, at block indices around the 32-block runs and the 64-bit wrap.
#include "volume/aes_lrw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "volume/cipher_suite.h"
#include "volume/crypto_context.h"
#include "volume/lrw_transform.h"

namespace {

class AesLrwTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RegisterCrypto(), 0);
    if (!AesLrwAvailable()) GTEST_SKIP() << "no AES instructions, or the reference routes chosen";
  }

  // Keys chain 0 in `fused` (with the AES-LRW keys) and `general` (without) alike.
  void KeyBoth(std::mt19937_64& random) {
    uint8_t keys[32], lrw[16];
    for (auto& b : keys) b = static_cast<uint8_t>(random());
    for (auto& b : lrw) b = static_cast<uint8_t>(random());
    ClearCryptoContext(fused.get());
    ClearCryptoContext(general.get());
    ASSERT_TRUE(KeyChain(fused.get(), 0, keys, lrw));
    ASSERT_TRUE(KeyChain(general.get(), 0, keys, lrw));
    ASSERT_EQ(fused->aesLrwReady, 1);
    general->aesLrwReady = 0;
  }

  CryptoContextHolder fused, general;
};

TEST_F(AesLrwTest, EqualsTheGeneralLoopAtEveryAlignmentBothDirectionsInAndOutOfPlace) {
  std::mt19937_64 random(7);
  const uint64_t kFirstBlocks[] = {0, 1, 7, 31, 32, 33, 1000003, ~uint64_t{0} - 40};
  const size_t kBlockCounts[] = {1, 7, 8, 9, 31, 32, 33, 100, 1024};
  for (int key = 0; key < 3; ++key) {
    KeyBoth(random);
    for (uint64_t first : kFirstBlocks) {
      for (size_t blocks : kBlockCounts) {
        SCOPED_TRACE(testing::Message() << "key " << key << " first " << first << " blocks "
                                        << blocks);
        std::vector<uint8_t> data(blocks * 16 + 5);  // trailing bytes stay untouched
        for (auto& b : data) b = static_cast<uint8_t>(random());
        for (int direction : {kEncrypt, kDecrypt}) {
          std::vector<uint8_t> expected = data, outOfPlace = data, inPlace = data;
          LrwTransform(general.get(), direction, data.data(), expected.data(), data.size(), first);
          LrwTransform(fused.get(), direction, data.data(), outOfPlace.data(), data.size(), first);
          LrwTransform(fused.get(), direction, inPlace.data(), inPlace.data(), data.size(), first);
          EXPECT_EQ(outOfPlace, expected);
          EXPECT_EQ(inPlace, expected);
          ASSERT_NE(expected, data);
        }
      }
    }
  }
}

TEST_F(AesLrwTest, HeaderTrialsStopAfterTheFirstBlockAsTheGeneralLoopDoes) {
  std::mt19937_64 random(11);
  KeyBoth(random);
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

}  // namespace
