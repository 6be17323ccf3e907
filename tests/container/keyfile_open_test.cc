// SPDX-License-Identifier: GPL-3.0-or-later
// Containers protected by keyfiles and a password open as the original programs make them: the
// keyfile pool added to the password modulo 256, 64 bytes of pool, 128 for a VeraCrypt password
// longer than 64 bytes. The fixtures combine password and keyfiles here, by the documented steps
// written out independently, and hand the result to the builder. Containers made by this
// program's earlier XOR rule still open, last, with a notice.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "container/container_info.h"
#include "container/hidden_protection.h"
#include "container_fixture.h"
#include "volume/container_builder.h"
#include "volume/xts_cipher_suite.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr char kWrong[] =
    "Not a TrueCrypt or VeraCrypt volume, or the password, PIM or keyfiles are incorrect.";

// The documented combination, step by step: each keyfile's bytes through a bit-by-bit CRC-32
// register (all ones at the start, never finalised), its four bytes (most significant first)
// added into the pool at a cursor that restarts for every keyfile; then the password, padded with
// zeros to the pool's size, plus the pool byte by byte. `xor64` gives the earlier rule of this
// program: always 64 bytes of pool, XORed in.
Bytes Combine(const std::string& password, const std::vector<std::string>& keyfiles,
              bool xor64 = false) {
  const size_t size = !xor64 && password.size() > 64 ? 128 : 64;
  Bytes pool(size, 0);
  for (const std::string& file : keyfiles) {
    uint32_t crc = 0xFFFFFFFF;
    size_t cursor = 0;
    for (unsigned char byte : file) {
      crc ^= byte;
      for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320 : 0);
      for (int shift = 24; shift >= 0; shift -= 8) {
        pool[cursor] = uint8_t(pool[cursor] + uint8_t(crc >> shift));
        cursor = (cursor + 1) % size;
      }
    }
  }
  Bytes out(password.begin(), password.end());
  if (out.size() < size) out.resize(size, 0);
  for (size_t i = 0; i < size; ++i) out[i] = xor64 ? out[i] ^ pool[i] : uint8_t(out[i] + pool[i]);
  return out;
}

class KeyfileOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = std::make_unique<FatImageFile>(12, 600, 1, "KEYFILES");
    ASSERT_TRUE(image_->ok());
    ASSERT_TRUE(image_->PutFile("/f.txt", "inside"));
    plain_ = LoadImage(image_->path());
    std::memcpy(&plain_[3], "MSDOS5.0", 8);  // the OEM name the mount takes
    folder_ = ScratchPath("vl_keyfile_open_");
    std::filesystem::create_directories(folder_ + "/set");
    // One keyfile long enough to wrap the long pool several times, one short, and a folder.
    keyfiles_ = {std::string(300, 'k') + "end", "short"};
    Put("/long.key", keyfiles_[0]);
    Put("/set/a", keyfiles_[1]);
  }
  void TearDown() override {
    for (const std::string& path : made_) std::filesystem::remove(path);
    std::filesystem::remove_all(folder_);
  }

  void Put(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(StoreImage(folder_ + name, Bytes(bytes.begin(), bytes.end())));
  }

  // A container of `format` whose header key comes from `secret` (keyfiles already applied).
  std::string Build(VolumeFormat format, const Bytes& secret) {
    BuildOptions options;
    options.containerPath = ScratchPath("vl_keyfile_c_");
    options.format = format;
    options.outer.password =
        std::string_view(reinterpret_cast<const char*>(secret.data()), secret.size());
    options.outer.imageBytes = plain_;
    if (format != VolumeFormat::kTrueCryptLrw) options.outer.xtsChain = FindXtsChain("AES");
    options.outer.pim = format == VolumeFormat::kVeraCrypt ? 1 : 0;
    std::string error;
    EXPECT_TRUE(BuildContainer(options, &error)) << error;
    made_.push_back(options.containerPath);
    return options.containerPath;
  }

  OpenOptions Options(VolumeFormat format) const {
    OpenOptions options;
    options.format = format;
    if (format != VolumeFormat::kTrueCryptLrw) options.prf = "sha512";
    options.pim = format == VolumeFormat::kVeraCrypt ? 1 : 0;
    options.keyfiles = {folder_ + "/long.key", folder_ + "/set"};
    return options;
  }

  std::unique_ptr<FatImageFile> image_;
  Bytes plain_;
  std::string folder_;
  std::vector<std::string> keyfiles_;
  std::vector<std::string> made_;
};

struct FormatCase {
  const char* name;
  VolumeFormat format;
  size_t longestPassword;
};
const FormatCase kFormats[] = {{"TrueCrypt LRW", VolumeFormat::kTrueCryptLrw, 64},
                               {"TrueCrypt XTS", VolumeFormat::kTrueCrypt, 64},
                               {"VeraCrypt", VolumeFormat::kVeraCrypt, 128}};

// Every format with passwords of each length class the pool size depends on.
TEST_F(KeyfileOpenTest, StandardRuleOpensEveryFormatAndPasswordLength) {
  for (const FormatCase& f : kFormats) {
    for (size_t length : {0, 5, 64, 65, 100, 128}) {
      if (length > f.longestPassword) continue;
      const std::string password(length, char('A' + length % 26));
      SCOPED_TRACE(std::string(f.name) + ", password of " + std::to_string(length));
      const std::string path = Build(f.format, Combine(password, keyfiles_));
      Container container;
      ASSERT_TRUE(OpenContainer(container, path, password.c_str(), Options(f.format)))
          << container.errorText.utf8_string();
      EXPECT_FALSE(container.earlierKeyfileRule);
      EXPECT_TRUE(container.notice.empty()) << container.notice.utf8_string();
      ContainerInfo info;
      ASSERT_TRUE(DescribeContainer(container, &info));
      EXPECT_EQ(FileSystemFact(info, "Label"), "KEYFILES");
      EXPECT_FALSE(info.earlierKeyfileRule);
      EXPECT_EQ(info.headerVersion, f.format == VolumeFormat::kTrueCryptLrw ? 0
                                    : f.format == VolumeFormat::kTrueCrypt  ? 5
                                                                            : 2);
      EXPECT_TRUE(CloseContainer(container));
      // Without the folder's keyfile, or with another password, it stays shut.
      OpenOptions fewer = Options(f.format);
      fewer.keyfiles.pop_back();
      EXPECT_FALSE(OpenContainer(container, path, password.c_str(), fewer));
      EXPECT_EQ(container.errorText.utf8_string(), kWrong);
      EXPECT_FALSE(OpenContainer(container, path, (password + "x").c_str(), Options(f.format)));
      EXPECT_EQ(container.errorText.utf8_string(), kWrong);
    }
  }
}

// What `encrypt --keyfile` made before with a password: the XOR rule. It opens after the
// standard rule failed, says so in its notice and in info; with an empty password both rules
// agree and nothing is said.
TEST_F(KeyfileOpenTest, EarlierRuleOpensLastWithANotice) {
  for (const FormatCase& f : kFormats) {
    for (size_t length : {0, 7, 90}) {
      const std::string password(length, 'p');
      SCOPED_TRACE(std::string(f.name) + ", password of " + std::to_string(length));
      const std::string path = Build(f.format, Combine(password, keyfiles_, true));
      Container container;
      ASSERT_TRUE(OpenContainer(container, path, password.c_str(), Options(f.format)))
          << container.errorText.utf8_string();
      const bool earlier = length > 0;
      EXPECT_EQ(container.earlierKeyfileRule, earlier);
      EXPECT_EQ(container.notice, earlier ? EarlierKeyfileRuleText() : wxString());
      ContainerInfo info;
      ASSERT_TRUE(DescribeContainer(container, &info));
      EXPECT_EQ(info.earlierKeyfileRule, earlier);
      EXPECT_TRUE(CloseContainer(container));
      EXPECT_FALSE(container.earlierKeyfileRule);
      EXPECT_FALSE(OpenContainer(container, path, (password + "x").c_str(), Options(f.format)));
      EXPECT_EQ(container.errorText.utf8_string(), kWrong);
      EXPECT_FALSE(container.earlierKeyfileRule);
    }
  }
}

// The hidden volume of a container made by the earlier rule is found for its protection as well,
// and one made by the standard rule of course; in both generations, whose hidden headers are
// found by different code.
TEST_F(KeyfileOpenTest, HiddenVolumeOfEitherRuleIsProtected) {
  for (VolumeFormat format : {VolumeFormat::kTrueCryptLrw, VolumeFormat::kVeraCrypt}) {
    for (bool earlier : {false, true}) {
      SCOPED_TRACE(std::string(VolumeFormatTitle(format)) +
                   (earlier ? ", earlier rule" : ", standard rule"));
      const Bytes outer = Combine("outer", keyfiles_, earlier);
      const Bytes hidden = Combine("hidden", keyfiles_, earlier);
      BuildOptions options;
      options.containerPath = ScratchPath("vl_keyfile_h_");
      made_.push_back(options.containerPath);
      options.format = format;
      auto fill = [&](VolumeSource& source, const Bytes& secret) {
        source.password = std::string_view(reinterpret_cast<const char*>(secret.data()),
                                           secret.size());
        if (format != VolumeFormat::kTrueCryptLrw) source.xtsChain = FindXtsChain("AES");
        source.pim = format == VolumeFormat::kVeraCrypt ? 1 : 0;
        source.imageBytes = plain_;
      };
      fill(options.outer, outer);
      options.outer.dataSize = plain_.size() * 2;  // room for the hidden volume in its free space
      options.withHidden = true;
      fill(options.hidden, hidden);
      std::string error;
      ASSERT_TRUE(BuildContainer(options, &error)) << error;
      Container container;
      ASSERT_TRUE(OpenContainerProtected(container, options.containerPath, "outer",
                                         Options(format), "hidden"))
          << container.errorText.utf8_string();
      EXPECT_TRUE(HiddenVolumeProtected(container));
      EXPECT_EQ(container.earlierKeyfileRule, earlier);
      EXPECT_TRUE(CloseContainer(container));
    }
  }
}

// An empty keyfile would leave the pool as it is: refused by name at the open.
TEST_F(KeyfileOpenTest, EmptyKeyfileIsRefusedAtTheOpen) {
  const std::string path = Build(VolumeFormat::kVeraCrypt, Combine("pw", keyfiles_));
  Put("/empty.key", "");
  OpenOptions options = Options(VolumeFormat::kVeraCrypt);
  options.keyfiles.push_back(folder_ + "/empty.key");
  Container container;
  EXPECT_FALSE(OpenContainer(container, path, "pw", options));
  EXPECT_EQ(container.errorText.utf8_string(),
            "The keyfile " + folder_ + "/empty.key is empty: it would protect nothing.");
  EXPECT_FALSE(container.file.valid());
}

}  // namespace
