// SPDX-License-Identifier: GPL-3.0-or-later
#include "volume/volume_header.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/host_file.h"
#include "tests/volume/container_fixture.h"
#include "volume/container_device.h"
#include "volume/lrw_transform.h"

namespace {

class VolumeHeaderTest : public ContainerFixture {
 protected:
  // Runs the header trials; keys_ holds the accepted context, or null.
  bool Open(const std::vector<uint8_t>& file, const std::string& password,
            std::vector<uint8_t>* decrypted) {
    decrypted->assign(448, 0);
    keys_ = DecryptVolumeHeader(RawHeaders(file).data(), decrypted->data(), password.data(),
                                password.size());
    return keys_ != nullptr;
  }

  std::unique_ptr<CryptoContextHolder> keys_;
};

struct TrialCase {
  const char* name;
  int chain;
  const char* hash;
  bool hidden;
};

// Every chain with one hash, every hash with single and cascade chains, and hidden volumes.
const TrialCase kTrialCases[] = {
    {"aes_rmd160", 0, "rmd160", false},
    {"blowfish_rmd160", 1, "rmd160", false},
    {"cast5_rmd160", 2, "rmd160", false},
    {"serpent_rmd160", 3, "rmd160", false},
    {"twofish_rmd160", 4, "rmd160", false},
    {"3des_rmd160", 5, "rmd160", false},
    {"twofish_aes_rmd160", 6, "rmd160", false},
    {"serpent_twofish_aes_rmd160", 7, "rmd160", false},
    {"aes_serpent_rmd160", 8, "rmd160", false},
    {"aes_twofish_serpent_rmd160", 9, "rmd160", false},
    {"serpent_twofish_rmd160", 10, "rmd160", false},
    {"serpent_sha1", 3, "sha1", false},
    {"3des_whirlpool", 5, "whirlpool", false},
    {"aes_twofish_serpent_whirlpool", 9, "whirlpool", false},
    {"hidden_aes_rmd160", 0, "rmd160", true},
    {"hidden_blowfish_sha1", 1, "sha1", true},
    {"hidden_serpent_twofish_aes_whirlpool", 7, "whirlpool", true},
};

class HeaderTrialTest : public VolumeHeaderTest, public ::testing::WithParamInterface<TrialCase> {};

TEST_P(HeaderTrialTest, OpensWithItsChainAndHash) {
  const TrialCase& c = GetParam();
  const std::vector<uint8_t> outerImage = Image(6, 0x11);
  const std::vector<uint8_t> hiddenImage = Image(3, 0x22);
  VolumeSource outer{.password = "outer secret",
                     .chainId = c.hidden ? 4 : c.chain,
                     .hashName = c.hidden ? "sha1" : c.hash,
                     .imageBytes = outerImage};
  VolumeSource hidden{.password = "hidden secret",
                      .chainId = c.chain,
                      .hashName = c.hash,
                      .imageBytes = hiddenImage};
  const std::string path = Build("c.tc", outer, c.hidden ? &hidden : nullptr);
  const std::vector<uint8_t> file = ReadAll(path);
  ASSERT_EQ(file.size(), 512 + outerImage.size() + (c.hidden ? hiddenImage.size() : 0) + 1536);

  std::vector<uint8_t> decrypted;
  ASSERT_TRUE(Open(file, c.hidden ? "hidden secret" : "outer secret", &decrypted));
  EXPECT_EQ(0, std::memcmp(decrypted.data(), "TRUE", 4));
  CryptoContext* context = keys_->get();
  const CipherChain& chain = kCipherChains[c.chain];
  EXPECT_EQ(context->chainId, c.chain);
  EXPECT_EQ(context->hashIndex, find_hash(c.hash));
  EXPECT_EQ(context->cipherCount, chain.cipherCount);
  for (int i = 0; i < chain.cipherCount; ++i) {
    EXPECT_EQ(context->cipherIndex[i], chain.cipherIndex[i]);
    EXPECT_EQ(context->cipherState[i].cipher, chain.cipherIndex[i]);
  }
  EXPECT_EQ(context->headerTrial, 0);
  EXPECT_EQ(context->hiddenVolume, c.hidden ? 1 : 0);
  EXPECT_EQ(context->dataOffset, c.hidden ? hiddenImage.size() : 512u);

  // The data keys open the data area.
  if (c.hidden) {
    ASSERT_TRUE(HiddenDataOffset(file.size(), context->dataOffset, &context->dataOffset));
  }
  const std::vector<uint8_t>& image = c.hidden ? hiddenImage : outerImage;
  int fd = OpenContainerFile(path);
  ASSERT_GE(fd, 0);
  ContainerDevice device(fd, context);
  std::vector<uint8_t> sectors(image.size());
  EXPECT_EQ(ReadSectors(&device, 0, static_cast<uint32_t>(image.size() / 512), sectors.data()), 0);
  EXPECT_EQ(sectors, image);
  CloseFile(fd);
}

INSTANTIATE_TEST_SUITE_P(Chains, HeaderTrialTest, ::testing::ValuesIn(kTrialCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The key bytes come from fixed places: derived bytes 0..B-1 (LRW) and 32 + i*K (ciphers) for the
// header; header offsets 256 (LRW) and 288 + i*K (ciphers) for the data. Checked here with the
// library directly and literal offsets.
TEST_F(VolumeHeaderTest, KeysComeFromTheirFixedOffsets) {
  struct {
    int chain;
    int keyLength;
    int blockSize;
  } cases[] = {{1, 56, 8}, {7, 32, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(kCipherChains[c.chain].name);
    const std::vector<uint8_t> image = Image(1, 0x33);
    const std::string path = Build("k" + std::to_string(c.chain) + ".tc",
                                   {.password = "pw", .chainId = c.chain, .imageBytes = image});
    const std::vector<uint8_t> file = ReadAll(path);

    // Header: PBKDF2-HMAC-RIPEMD-160, 2000 iterations, 152 bytes.
    uint8_t derived[152];
    unsigned long length = sizeof derived;
    ASSERT_EQ(pkcs_5_alg2(reinterpret_cast<const unsigned char*>("pw"), 2, file.data(), 64, 2000,
                          find_hash("rmd160"), derived, &length),
              CRYPT_OK);
    CryptoContextHolder manual;
    const int count = kCipherChains[c.chain].cipherCount;
    manual->cipherCount = count;
    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(ecb_start(kCipherChains[c.chain].cipherIndex[i], derived + 32 + i * c.keyLength,
                          c.keyLength, 0, &manual->cipherState[i]),
                CRYPT_OK);
    }
    SetLrwKey(manual.get(), derived, c.blockSize);
    uint8_t header[448];
    LrwTransform(manual.get(), kDecrypt, file.data() + 64, header, 448, 1);
    ASSERT_EQ(0, std::memcmp(header, "TRUE", 4));

    std::vector<uint8_t> decrypted;
    ASSERT_TRUE(Open(file, "pw", &decrypted));
    EXPECT_EQ(0, std::memcmp(decrypted.data(), header, 448));
    CryptoContext* context = keys_->get();
    EXPECT_EQ(0, std::memcmp(context->lrwKey, header + 256 - 64, c.blockSize));
    for (int i = c.blockSize; i < 16; ++i) EXPECT_EQ(context->lrwKey[i], 0) << i;
    for (int i = 0; i < count; ++i) {
      symmetric_ECB expected;
      ASSERT_EQ(ecb_start(kCipherChains[c.chain].cipherIndex[i],
                          header + 288 - 64 + i * c.keyLength, c.keyLength, 0, &expected),
                CRYPT_OK);
      uint8_t block[16] = {9, 8, 7}, a[16], b[16];
      ecb_encrypt(block, a, static_cast<unsigned long>(c.blockSize), &expected);
      ecb_encrypt(block, b, static_cast<unsigned long>(c.blockSize), &context->cipherState[i]);
      EXPECT_EQ(0, std::memcmp(a, b, c.blockSize)) << "cipher " << i;
      ecb_done(&expected);
    }
  }
}

TEST_F(VolumeHeaderTest, WrongPasswordLeavesNoContext) {
  const std::vector<uint8_t> image = Image(2, 0x44);
  const std::vector<uint8_t> file =
      ReadAll(Build("w.tc", {.password = "right", .chainId = 8, .imageBytes = image}));
  std::vector<uint8_t> decrypted;
  ASSERT_TRUE(Open(file, "right", &decrypted));
  EXPECT_FALSE(Open(file, "wrong", &decrypted));
  EXPECT_EQ(keys_, nullptr);
  EXPECT_FALSE(Open(file, "Right", &decrypted));
  EXPECT_EQ(keys_, nullptr);
}

TEST_F(VolumeHeaderTest, EmptyPasswordIsTriedLikeAnyOther) {
  const std::vector<uint8_t> image = Image(2, 0x55);
  const std::vector<uint8_t> file = ReadAll(
      Build("e.tc", {.password = "", .chainId = 2, .hashName = "sha1", .imageBytes = image}));
  std::vector<uint8_t> decrypted;
  EXPECT_FALSE(Open(file, " ", &decrypted));
  ASSERT_TRUE(Open(file, "", &decrypted));
  EXPECT_EQ(keys_->get()->chainId, 2);
  EXPECT_NE(DecryptVolumeHeader(RawHeaders(file).data(), decrypted.data(), nullptr, 0), nullptr);
}

TEST_F(VolumeHeaderTest, StandardHeaderWinsOverHidden) {
  const std::vector<uint8_t> outerImage = Image(4, 0x66), hiddenImage = Image(2, 0x77);
  VolumeSource outer{.password = "same", .chainId = 0, .imageBytes = outerImage};
  VolumeSource hidden{.password = "same", .chainId = 3, .imageBytes = hiddenImage};
  const std::vector<uint8_t> file = ReadAll(Build("s.tc", outer, &hidden));
  std::vector<uint8_t> decrypted;
  ASSERT_TRUE(Open(file, "same", &decrypted));
  EXPECT_EQ(keys_->get()->hiddenVolume, 0);
  EXPECT_EQ(keys_->get()->chainId, 0);
  EXPECT_EQ(keys_->get()->dataOffset, 512u);
}

// A container below 2048 bytes has its hidden header in its last 512 bytes.
TEST_F(VolumeHeaderTest, LayoutPositions) {
  EXPECT_EQ(HiddenHeaderPosition(1536), 1024u);
  EXPECT_EQ(HiddenHeaderPosition(2047), 1535u);
  EXPECT_EQ(HiddenHeaderPosition(2048), 512u);
  EXPECT_EQ(HiddenHeaderPosition(10 * 1024 * 1024), 10u * 1024 * 1024 - 1536);

  struct {
    const char* name;
    uint64_t fileSize, hiddenSize;
    bool ok;
    uint64_t offset;
  } cases[] = {
      {"typical", 1 << 20, 4096, true, (1 << 20) - 4096 - 1536},
      {"fills the file", 8192, 8192 - 1536, true, 0},
      {"one byte too big", 8192, 8192 - 1535, false, 0},
      {"file below trailer", 1024, 0, false, 0},
      {"huge size field", 1 << 20, ~uint64_t{0} - 511, false, 0},
  };
  for (const auto& c : cases) {
    uint64_t offset = 12345;
    EXPECT_EQ(HiddenDataOffset(c.fileSize, c.hiddenSize, &offset), c.ok) << c.name;
    EXPECT_EQ(offset, c.ok ? c.offset : 12345) << c.name;
  }
}

}  // namespace

namespace {

// PBKDF2 values computed independently (Python's hashlib over OpenSSL), salt 00 01 .. 3F.
TEST(DeriveHeaderKeyTest, MatchesIndependentPbkdf2IncludingEmptyPassword) {
  ASSERT_EQ(RegisterCrypto(), 0);
  struct {
    const char* name;
    int hash;
    uint8_t first[24];
  } cases[] = {
      {"sha1, empty password", kSha1Index, {0x50, 0x76, 0xb4, 0xc6, 0xff, 0x94, 0x29, 0xa2,
                                            0xba, 0xfd, 0x47, 0xfa, 0xf1, 0x07, 0x0c, 0x3b,
                                            0x53, 0x02, 0xba, 0x3e, 0x87, 0x57, 0x3e, 0xe2}},
      {"rmd160, empty password", kRmd160Index, {0xe2, 0xb1, 0x8d, 0x77, 0x09, 0xa3, 0xbc, 0x2e,
                                                0x07, 0xe1, 0x86, 0x1a, 0xb0, 0xcc, 0x98, 0xd5,
                                                0xf2, 0x81, 0xd1, 0x90, 0x7a, 0x5e, 0x8f, 0xac}},
  };
  uint8_t salt[64];
  for (int i = 0; i < 64; ++i) salt[i] = static_cast<uint8_t>(i);
  for (const auto& c : cases) {
    uint8_t derived[152];
    ASSERT_TRUE(DeriveHeaderKey("", 0, salt, c.hash, derived)) << c.name;
    EXPECT_EQ(0, std::memcmp(derived, c.first, 24)) << c.name;
  }
}

}  // namespace
