// SPDX-License-Identifier: GPL-3.0-or-later
// Builds small containers in a private temporary folder for the volume tests.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/host_file.h"
#include "volume/cipher_suite.h"
#include "volume/container_builder.h"
#include "volume/crypto_context.h"
#include "volume/volume_header.h"

class ContainerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RegisterCrypto(), 0);
    std::string pattern = (std::filesystem::temp_directory_path() / "vl-volume-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string PathFor(const std::string& name) const { return (folder_ / name).string(); }

  // A recognisable image: byte i of sector s is (s * 7 + i) ^ seed.
  static std::vector<uint8_t> Image(size_t sectors, uint8_t seed) {
    std::vector<uint8_t> image(sectors * 512);
    for (size_t i = 0; i < image.size(); ++i) {
      image[i] = static_cast<uint8_t>(((i / 512) * 7 + i) ^ seed);
    }
    return image;
  }

  static std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

  // Builds a container; the images must outlive the call.
  std::string Build(const std::string& name, const VolumeSource& outer,
                    const VolumeSource* hidden = nullptr) {
    BuildOptions options;
    options.containerPath = PathFor(name);
    options.outer = outer;
    if (hidden != nullptr) {
      options.withHidden = true;
      options.hidden = *hidden;
    }
    std::string error;
    EXPECT_TRUE(BuildContainer(options, &error)) << error;
    return options.containerPath;
  }

  // The standard header followed by the hidden header, as the container layer reads them.
  static std::vector<uint8_t> RawHeaders(const std::vector<uint8_t>& file) {
    std::vector<uint8_t> raw(file.begin(), file.begin() + 512);
    const size_t hidden = file.size() >= 2048 ? file.size() - 1536 : file.size() - 512;
    raw.insert(raw.end(), file.begin() + hidden, file.begin() + hidden + 512);
    return raw;
  }

  std::filesystem::path folder_;
};

// A built container whose volume is unlocked in the crypto context and whose file is open, for
// the tests of the device that serves its sectors.
class UnlockedContainerFixture : public ContainerFixture {
 protected:
  void TearDown() override {
    CloseFile(fd_);
    ContainerFixture::TearDown();
  }

  // Builds `name` from `outer` and `hidden` (when given) and unlocks the volume `password`
  // opens into keys_: the hidden one (with its data offset) when it is the hidden volume's
  // password. path_ names the file, file_ holds its bytes as built and fd_ is open on it for
  // reading and writing.
  void BuildAndUnlock(const std::string& name, const VolumeSource& outer,
                      const VolumeSource* hidden, std::string_view password) {
    path_ = Build(name, outer, hidden);
    file_ = ReadAll(path_);
    std::vector<uint8_t> raw = RawHeaders(file_), decrypted(448);
    keys_ = DecryptVolumeHeader(raw.data(), decrypted.data(), std::string(password).c_str(), 1);
    ASSERT_NE(keys_, nullptr);
    if (hidden != nullptr && password == hidden->password) {
      CryptoContext* context = keys_->get();
      ASSERT_TRUE(HiddenDataOffset(file_.size(), context->dataOffset, &context->dataOffset));
    }
    fd_ = OpenContainerFile(path_);
    ASSERT_GE(fd_, 0);
  }

  std::string path_;
  std::vector<uint8_t> file_;
  std::unique_ptr<CryptoContextHolder> keys_;  // the unlocked volume
  int fd_ = -1;
};
