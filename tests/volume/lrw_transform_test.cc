// SPDX-License-Identifier: GPL-3.0-or-later
#include "volume/lrw_transform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "volume/cipher_suite.h"
#include "volume/crypto_context.h"

namespace {

using u128 = unsigned __int128;

// Reference field multiplication, written plainly on big-endian integers: shift-and-add from
// the top bit of b, reducing by x^128 + x^7 + x^2 + x + 1 or x^64 + x^4 + x^3 + x + 1.
u128 ReferenceMultiply(u128 a, u128 b, int blockSize) {
  const int bits = blockSize * 8;
  const u128 top = u128{1} << (bits - 1);
  const u128 reduction = blockSize == 16 ? 0x87 : 0x1B;
  const u128 mask = blockSize == 16 ? ~u128{0} : (u128{1} << 64) - 1;
  u128 result = 0;
  for (int k = bits - 1; k >= 0; --k) {
    const bool carry = (result & top) != 0;
    result = (result << 1) & mask;
    if (carry) result ^= reduction;
    if ((b >> k) & 1) result ^= a;
  }
  return result;
}

u128 LoadBig(const uint8_t* p, int length) {
  u128 v = 0;
  for (int i = 0; i < length; ++i) v = v << 8 | p[i];
  return v;
}

void StoreBig(u128 v, uint8_t* p, int length) {
  for (int i = length - 1; i >= 0; --i) {
    p[i] = static_cast<uint8_t>(v);
    v >>= 8;
  }
}

class LrwTransformTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(RegisterCrypto(), 0); }

  // Keys `chain` with key bytes drawn from rng.
  void KeyRandomly(CryptoContext* context, int chain) {
    uint8_t keys[96], lrw[16];
    for (auto& b : keys) b = static_cast<uint8_t>(rng_());
    for (auto& b : lrw) b = static_cast<uint8_t>(rng_());
    ASSERT_TRUE(KeyChain(context, chain, keys, lrw));
  }

  std::mt19937_64 rng_{20240601};
};

TEST_F(LrwTransformTest, WorkedValues) {
  CryptoContextHolder holder;
  struct {
    const char* name;
    int blockSize;
    int byte;
    uint8_t value;
  } cases[] = {{"GF(2^128): x^127 * x", 16, 15, 0x87}, {"GF(2^64): x^63 * x", 8, 7, 0x1B}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t key[16] = {0x80};
    SetLrwKey(holder.get(), key, c.blockSize);
    uint8_t t[16];
    LrwWhitening(holder.get(), 2, t);
    uint8_t expected[16] = {};
    expected[c.byte] = c.value;
    EXPECT_EQ(0, std::memcmp(t, expected, static_cast<size_t>(c.blockSize)));
  }
  for (int blockSize : {16, 8}) {
    uint8_t key[16];
    for (auto& b : key) b = static_cast<uint8_t>(rng_());
    SetLrwKey(holder.get(), key, blockSize);
    uint8_t t[16];
    LrwWhitening(holder.get(), 1, t);
    EXPECT_EQ(0, std::memcmp(t, key, static_cast<size_t>(blockSize))) << "index 1, B=" << blockSize;
  }
}

// Reverses the byte order and the bits of every byte: the operand order of GCM's multiplier.
void Reflect(const uint8_t* in, uint8_t* out) {
  for (int i = 0; i < 16; ++i) {
    uint8_t v = in[15 - i], r = 0;
    for (int bit = 0; bit < 8; ++bit) r |= static_cast<uint8_t>(((v >> bit) & 1) << (7 - bit));
    out[i] = r;
  }
}

TEST_F(LrwTransformTest, WhiteningMatchesReferenceMultiplication) {
  CryptoContextHolder holder;
  for (int blockSize : {16, 8}) {
    for (int round = 0; round < 200; ++round) {
      uint8_t key[16];
      for (auto& b : key) b = static_cast<uint8_t>(rng_());
      uint64_t index = rng_();
      if (round % 4 == 1) index >>= 40;          // small indices
      if (round % 4 == 2) index |= 0xFFFFFFFFu;  // just below a multiple of 2^32
      SetLrwKey(holder.get(), key, blockSize);
      uint8_t t[16];
      LrwWhitening(holder.get(), index, t);
      const u128 expected = ReferenceMultiply(LoadBig(key, blockSize), index, blockSize);
      uint8_t want[16];
      StoreBig(expected, want, blockSize);
      ASSERT_EQ(0, std::memcmp(t, want, static_cast<size_t>(blockSize)))
          << "B=" << blockSize << " index=" << index;
      if (blockSize == 16) {
        // Second referee: the library's GCM multiplier on reflected operands.
        uint8_t indexBytes[16] = {}, rk[16], ri[16], product[16], back[16];
        StoreBig(index, indexBytes, 16);
        Reflect(key, rk);
        Reflect(indexBytes, ri);
        gcm_gf_mult(rk, ri, product);
        Reflect(product, back);
        ASSERT_EQ(0, std::memcmp(t, back, 16)) << "GCM form, index=" << index;
      }
    }
  }
}

// One block by definition: C = En(...E1(P ^ T)...) ^ T with T from the reference multiplier and
// the chain's ciphers applied front to back.
TEST_F(LrwTransformTest, OneBlockFollowsTheDefinitionForEveryChain) {
  for (int chain = 0; chain < kChainCount; ++chain) {
    SCOPED_TRACE(kCipherChains[chain].name);
    CryptoContextHolder holder;
    KeyRandomly(holder.get(), chain);
    const int b = kCipherChains[chain].blockSize;
    const uint64_t index = (uint64_t{1} << 32) + (rng_() & 0xFFFF);
    uint8_t plain[16], t[16], expected[16], actual[16];
    for (auto& x : plain) x = static_cast<uint8_t>(rng_());
    StoreBig(ReferenceMultiply(LoadBig(holder->lrwKey, b), index, b), t, b);
    for (int i = 0; i < b; ++i) expected[i] = plain[i] ^ t[i];
    for (int c = 0; c < kCipherChains[chain].cipherCount; ++c) {
      uint8_t in[16];
      std::memcpy(in, expected, 16);
      ASSERT_TRUE(CipherBlock(kEncrypt, in, expected, b, &holder->cipherState[c]));
    }
    for (int i = 0; i < b; ++i) expected[i] ^= t[i];
    LrwTransform(holder.get(), kEncrypt, plain, actual, static_cast<size_t>(b), index);
    EXPECT_EQ(0, std::memcmp(actual, expected, static_cast<size_t>(b)));
  }
}

// Runs of every length class (one block, a few, across one and two whitening groups), both
// directions, out of place and in place, equal the definition applied block by block: the
// whitening XORs folded into the cipher routes land on the right blocks.
TEST_F(LrwTransformTest, RunsFollowTheDefinitionEveryChainBothDirectionsInAndOutOfPlace) {
  for (int chain = 0; chain < kChainCount; ++chain) {
    CryptoContextHolder holder;
    KeyRandomly(holder.get(), chain);
    const CipherChain& c = kCipherChains[chain];
    const size_t b = static_cast<size_t>(c.blockSize);
    const size_t group = kLrwGroupBytes / b;
    for (size_t blocks : {size_t{1}, size_t{2}, size_t{3}, group - 1, group + 1, 2 * group + 5}) {
      for (int direction : {kEncrypt, kDecrypt}) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(blocks) + " blocks, " +
                     (direction == kEncrypt ? "encrypt" : "decrypt"));
        const uint64_t start = rng_();
        std::vector<uint8_t> input(blocks * b), expected(input.size());
        for (auto& x : input) x = static_cast<uint8_t>(rng_());
        for (size_t j = 0; j < blocks; ++j) {
          uint8_t t[16], value[16], next[16];
          StoreBig(ReferenceMultiply(LoadBig(holder->lrwKey, c.blockSize), start + j, c.blockSize),
                   t, c.blockSize);
          for (size_t i = 0; i < b; ++i) value[i] = input[j * b + i] ^ t[i];
          for (int step = 0; step < c.cipherCount; ++step) {
            const int k = direction == kEncrypt ? step : c.cipherCount - 1 - step;
            ASSERT_TRUE(CipherBlock(direction, value, next, c.blockSize, &holder->cipherState[k]));
            std::memcpy(value, next, b);
          }
          for (size_t i = 0; i < b; ++i) expected[j * b + i] = value[i] ^ t[i];
        }
        std::vector<uint8_t> out(input.size(), 0xEE);
        LrwTransform(holder.get(), direction, input.data(), out.data(), out.size(), start);
        EXPECT_EQ(out, expected) << "out of place";
        std::vector<uint8_t> data = input;
        LrwTransform(holder.get(), direction, data.data(), data.data(), data.size(), start);
        EXPECT_EQ(data, expected) << "in place";
      }
    }
  }
}

TEST_F(LrwTransformTest, ChainSixRunsTwofishFirst) {
  CryptoContextHolder holder;
  KeyRandomly(holder.get(), 6);
  EXPECT_EQ(holder->cipherIndex[0], kTwofishIndex);
  EXPECT_EQ(holder->cipherIndex[1], kAesIndex);
  // With index 0 the whitening is zero, so the output is AES(Twofish(P)).
  uint8_t plain[16] = {1, 2, 3}, mid[16], expected[16], actual[16], work[16];
  std::memcpy(work, plain, 16);
  CipherBlock(kEncrypt, work, mid, 16, &holder->cipherState[0]);
  ASSERT_EQ(find_cipher("twofish"), holder->cipherState[0].cipher);
  std::memcpy(work, mid, 16);
  CipherBlock(kEncrypt, work, expected, 16, &holder->cipherState[1]);
  LrwTransform(holder.get(), kEncrypt, plain, actual, 16, 0);
  EXPECT_EQ(0, std::memcmp(actual, expected, 16));
}

// Many blocks in one call equal one call per block: the incremental whitening agrees with the
// table product, across a multiple of 2^32 and across the 64-bit wrap.
TEST_F(LrwTransformTest, LongCallsEqualSingleBlockCalls) {
  const uint64_t starts[] = {1, (uint64_t{1} << 32) - 37, (uint64_t{7} << 32) - 1,
                             ~uint64_t{0} - 40};
  for (int chain : {0, 1, 5, 7}) {
    CryptoContextHolder holder;
    KeyRandomly(holder.get(), chain);
    const size_t b = static_cast<size_t>(kCipherChains[chain].blockSize);
    for (uint64_t start : starts) {
      SCOPED_TRACE(std::string(kCipherChains[chain].name) + " start " + std::to_string(start));
      std::vector<uint8_t> plain(2048 + 8), whole(plain.size()), pieces(plain.size());
      for (auto& x : plain) x = static_cast<uint8_t>(rng_());
      LrwTransform(holder.get(), kEncrypt, plain.data(), whole.data(), 2048, start);
      for (size_t j = 0; j < 2048 / b; ++j) {
        LrwTransform(holder.get(), kEncrypt, plain.data() + j * b, pieces.data() + j * b, b,
                     start + j);
      }
      ASSERT_EQ(0, std::memcmp(whole.data(), pieces.data(), 2048));
    }
  }
}

TEST_F(LrwTransformTest, RoundTripsEveryChainInPlace) {
  for (int chain = 0; chain < kChainCount; ++chain) {
    SCOPED_TRACE(kCipherChains[chain].name);
    CryptoContextHolder holder;
    KeyRandomly(holder.get(), chain);
    std::vector<uint8_t> plain(1500);  // a partial trailing block
    for (auto& x : plain) x = static_cast<uint8_t>(rng_());
    std::vector<uint8_t> data = plain;
    const uint64_t first = 64 * 9 + 1;
    LrwTransform(holder.get(), kEncrypt, data.data(), data.data(), data.size(), first);
    const size_t covered =
        data.size() / kCipherChains[chain].blockSize * kCipherChains[chain].blockSize;
    EXPECT_NE(0, std::memcmp(data.data(), plain.data(), covered));
    EXPECT_EQ(0, std::memcmp(data.data() + covered, plain.data() + covered, data.size() - covered))
        << "trailing bytes must stay untouched";
    LrwTransform(holder.get(), kDecrypt, data.data(), data.data(), data.size(), first);
    EXPECT_EQ(data, plain);
  }
}

TEST_F(LrwTransformTest, LengthBelowOneBlockProcessesNothing) {
  CryptoContextHolder holder;
  KeyRandomly(holder.get(), 0);
  uint8_t in[15] = {1}, out[15];
  std::memset(out, 0x5A, sizeof out);
  LrwTransform(holder.get(), kEncrypt, in, out, sizeof in, 1);
  for (uint8_t x : out) EXPECT_EQ(x, 0x5A);
}

// While header trials run, a first block without "TRUE" ends the call; with it, all blocks go.
TEST_F(LrwTransformTest, HeaderTrialStopsAfterFirstBlockWithoutMagic) {
  for (int chain : {0, 2}) {
    SCOPED_TRACE(kCipherChains[chain].name);
    CryptoContextHolder holder;
    KeyRandomly(holder.get(), chain);
    const size_t b = static_cast<size_t>(kCipherChains[chain].blockSize);
    std::vector<uint8_t> plain(448, 0x11);
    std::memcpy(plain.data(), "TRUE", 4);
    std::vector<uint8_t> cipher(448);
    LrwTransform(holder.get(), kEncrypt, plain.data(), cipher.data(), 448, 1);

    holder->headerTrial = 1;
    std::vector<uint8_t> out(448, 0xEE);
    std::vector<uint8_t> wrong = cipher;
    wrong[0] ^= 1;  // first block no longer decrypts to "TRUE"
    LrwTransform(holder.get(), kDecrypt, wrong.data(), out.data(), 448, 1);
    EXPECT_NE(0, std::memcmp(out.data(), "TRUE", 4));
    for (size_t i = b; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << "byte " << i;

    LrwTransform(holder.get(), kDecrypt, cipher.data(), out.data(), 448, 1);
    EXPECT_EQ(out, plain);

    // Encryption is never cut short.
    std::vector<uint8_t> again(448, 0xEE);
    std::vector<uint8_t> noMagic(448, 0x22);
    LrwTransform(holder.get(), kEncrypt, noMagic.data(), again.data(), 448, 1);
    EXPECT_NE(again[447], 0xEE);
  }
}

// A cipher call that fails (here: a state pointing at no registered cipher, as a released or
// damaged key would) fails the whole transform, and no block of the output is left holding a
// partial result, whichever cipher of the chain fails and in either direction.
TEST_F(LrwTransformTest, AFailingCipherCallFailsTheTransformAndLeavesNoOutput) {
  struct Case {
    int chain;
    int failing;  // position in the chain's encryption order
  };
  const Case cases[] = {{3, 0}, {1, 0}, {7, 1}, {9, 2}, {10, 0}};
  for (const Case& c : cases) {
    for (int direction : {kEncrypt, kDecrypt}) {
      SCOPED_TRACE(std::string(kCipherChains[c.chain].name) + " cipher " +
                   std::to_string(c.failing) + (direction == kEncrypt ? " encrypt" : " decrypt"));
      CryptoContextHolder holder;
      KeyRandomly(holder.get(), c.chain);
      std::vector<uint8_t> in(3 * 4096 + 512);
      for (auto& b : in) b = static_cast<uint8_t>(rng_());
      std::vector<uint8_t> out(in.size(), 0xEE);
      int& cipher = holder->cipherState[c.failing].cipher;
      const int kept = cipher;
      cipher = -1;
      EXPECT_FALSE(LrwTransform(holder.get(), direction, in.data(), out.data(), in.size(), 9));
      EXPECT_EQ(out, std::vector<uint8_t>(in.size(), 0));
      std::vector<uint8_t> inPlace = in;
      EXPECT_FALSE(
          LrwTransform(holder.get(), direction, inPlace.data(), inPlace.data(), in.size(), 9));
      EXPECT_EQ(inPlace, std::vector<uint8_t>(in.size(), 0));
      cipher = kept;  // the holder releases the real state
      EXPECT_TRUE(LrwTransform(holder.get(), direction, in.data(), out.data(), in.size(), 9));
    }
  }
  CryptoContextHolder unkeyed;
  uint8_t block[16] = {};
  EXPECT_FALSE(LrwTransform(unkeyed.get(), kEncrypt, block, block, sizeof block, 1));
}

}  // namespace
