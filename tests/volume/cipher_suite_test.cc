// SPDX-License-Identifier: GPL-3.0-or-later
#include "volume/cipher_suite.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/diagnostics.h"
#include "volume/serpent.h"

namespace {

class CipherSuiteTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(RegisterCrypto(), 0); }
};

TEST_F(CipherSuiteTest, RegistryOrderIsFixedAndStableAcrossCalls) {
  ASSERT_EQ(RegisterCrypto(), 0);
  const char* ciphers[] = {"aes", "blowfish", "cast5", "serpent", "twofish", "3des"};
  for (int i = 0; i < kCipherKinds; ++i) EXPECT_EQ(find_cipher(ciphers[i]), i) << ciphers[i];
  for (int i = 0; i < kHashKinds; ++i) EXPECT_EQ(find_hash(kHashNames[i]), i) << kHashNames[i];
}

// Every chain's key length and block size come from its ciphers' descriptors: the largest key
// each accepts and the block length of the first one.
TEST_F(CipherSuiteTest, ChainTableAgreesWithTheRegistry) {
  for (int c = 0; c < kChainCount; ++c) {
    const CipherChain& chain = kCipherChains[c];
    SCOPED_TRACE(chain.name);
    EXPECT_EQ(chain.blockSize, cipher_descriptor[chain.cipherIndex[0]].block_length);
    for (int i = 0; i < chain.cipherCount; ++i) {
      EXPECT_EQ(chain.keyLength, cipher_descriptor[chain.cipherIndex[i]].max_key_length);
      EXPECT_EQ(chain.blockSize, cipher_descriptor[chain.cipherIndex[i]].block_length);
    }
    EXPECT_LE(chain.cipherCount * chain.keyLength, 96);
    if (c < 6) {
      EXPECT_EQ(chain.cipherIndex[0], c);
    }
  }
  EXPECT_EQ(kCipherChains[6].cipherIndex[0], kTwofishIndex);
  EXPECT_EQ(kCipherChains[6].cipherIndex[1], kAesIndex);
}

// Every registered cipher keys with the default rounds (0) at its chain key length and round
// trips a block; a new registry entry cannot escape this loop.
TEST_F(CipherSuiteTest, EveryRegisteredCipherRoundTripsWithDefaultRounds) {
  std::mt19937 rng(7);
  for (int index = 0; index < kCipherKinds; ++index) {
    const auto& desc = cipher_descriptor[index];
    SCOPED_TRACE(desc.name);
    std::vector<uint8_t> key(static_cast<size_t>(desc.max_key_length));
    for (auto& b : key) b = static_cast<uint8_t>(rng());
    symmetric_ECB state;
    ASSERT_EQ(ecb_start(index, key.data(), desc.max_key_length, 0, &state), CRYPT_OK);
    uint8_t plain[16], work[16], cipher[16], back[16];
    for (auto& b : plain) b = static_cast<uint8_t>(rng());
    std::memcpy(work, plain, sizeof work);
    ASSERT_TRUE(CipherBlock(kEncrypt, work, cipher, desc.block_length, &state));
    EXPECT_NE(0, std::memcmp(cipher, plain, static_cast<size_t>(desc.block_length)));
    ASSERT_TRUE(CipherBlock(kDecrypt, cipher, back, desc.block_length, &state));
    EXPECT_EQ(0, std::memcmp(back, plain, static_cast<size_t>(desc.block_length)));
    ecb_done(&state);
  }
}

void ReverseHalves(uint8_t* block) {
  std::reverse(block, block + 4);
  std::reverse(block + 4, block + 8);
}

TEST_F(CipherSuiteTest, BlowfishReadsItsHalvesLittleEndian) {
  uint8_t key[56];
  for (int i = 0; i < 56; ++i) key[i] = static_cast<uint8_t>(i * 7 + 3);
  const uint8_t plain[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};

  // Reference: the library's plain Blowfish with the reversals done here.
  symmetric_key plainKey;
  ASSERT_EQ(blowfish_setup(key, 56, 0, &plainKey), CRYPT_OK);
  uint8_t reversed[8];
  std::memcpy(reversed, plain, 8);
  ReverseHalves(reversed);
  uint8_t expected[8];
  ASSERT_EQ(blowfish_ecb_encrypt(reversed, expected, &plainKey), CRYPT_OK);
  ReverseHalves(expected);

  symmetric_ECB state;
  ASSERT_EQ(ecb_start(kBlowfishIndex, key, 56, 0, &state), CRYPT_OK);
  uint8_t work[8], cipher[8], back[8];
  std::memcpy(work, plain, 8);
  ASSERT_TRUE(CipherBlock(kEncrypt, work, cipher, 8, &state));
  EXPECT_EQ(0, std::memcmp(cipher, expected, 8));
  // Standard Blowfish on the unreversed block gives something else.
  uint8_t unswapped[8];
  blowfish_ecb_encrypt(plain, unswapped, &plainKey);
  EXPECT_NE(0, std::memcmp(cipher, unswapped, 8));

  ASSERT_TRUE(CipherBlock(kDecrypt, cipher, back, 8, &state));
  EXPECT_EQ(0, std::memcmp(back, plain, 8));

  // The many-block form applies the same rule to every block.
  uint8_t two[16];
  std::memcpy(two, plain, 8);
  std::memcpy(two + 8, plain, 8);
  ASSERT_TRUE(CipherBlocksInPlace(kEncrypt, two, 16, &state));
  EXPECT_EQ(0, std::memcmp(two, expected, 8));
  EXPECT_EQ(0, std::memcmp(two + 8, expected, 8));
  ecb_done(&state);
}

TEST_F(CipherSuiteTest, OtherCiphersAreNotByteSwapped) {
  uint8_t key[32] = {1, 2, 3};
  const uint8_t plain[16] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80,
                             0x90, 0xa0, 0xb0, 0xc0, 0xd0, 0xe0, 0xf0, 0x00};
  symmetric_key raw;
  ASSERT_EQ(aes_setup(key, 32, 0, &raw), CRYPT_OK);
  uint8_t expected[16];
  aes_ecb_encrypt(plain, expected, &raw);
  symmetric_ECB state;
  ASSERT_EQ(ecb_start(kAesIndex, key, 32, 0, &state), CRYPT_OK);
  uint8_t work[16], cipher[16];
  std::memcpy(work, plain, 16);
  ASSERT_TRUE(CipherBlock(kEncrypt, work, cipher, 16, &state));
  EXPECT_EQ(0, std::memcmp(cipher, expected, 16));
  ecb_done(&state);
}

}  // namespace

namespace {

// Standard output of this process goes to a file while the object lives.
class CapturedStdout {
 public:
  CapturedStdout() {
    std::fflush(stdout);
    file_ = std::tmpfile();
    saved_ = ::dup(STDOUT_FILENO);
    ::dup2(::fileno(file_), STDOUT_FILENO);
  }
  ~CapturedStdout() { Restore(); }
  std::string Text() {
    Restore();
    std::string text;
    std::rewind(file_);
    for (int c; (c = std::fgetc(file_)) != EOF;) text += static_cast<char>(c);
    return text;
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  std::FILE* file_;
  int saved_ = -1;
};

// A library failure is reported through the one reporter, never printed on standard output
// (where the command line may be streaming a file's bytes).
TEST_F(CipherSuiteTest, LibraryErrorsGoToTheReporterNotToStandardOutput) {
  std::vector<std::string> reported;
  SetDiagnosticReporter([&](const std::string& message) { reported.push_back(message); });
  uint8_t key[32] = {};
  symmetric_ECB state;
  ASSERT_EQ(ecb_start(kAesIndex, key, 32, 0, &state), CRYPT_OK);
  uint8_t data[20] = {};
  CapturedStdout out;
  EXPECT_FALSE(CipherBlocksInPlace(kEncrypt, data, 5, &state));  // not a whole block
  EXPECT_FALSE(CipherBlocksInPlace(kDecrypt, data, 5, &state));
  EXPECT_EQ(out.Text(), "");
  SetDiagnosticReporter(nullptr);
  ecb_done(&state);
  ASSERT_EQ(reported.size(), 2u);
  EXPECT_EQ(reported[0].rfind("ecb_encrypt error: ", 0), 0u) << reported[0];
  EXPECT_EQ(reported[1].rfind("ecb_decrypt error: ", 0), 0u) << reported[1];
}

}  // namespace
