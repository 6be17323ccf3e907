// SPDX-License-Identifier: GPL-3.0-or-later
// An outer volume with a hidden one, for the hidden-volume protection tests. The outer image is
// formatted for the whole container and only its first half is stored, so the hidden volume lies
// in the outer volume's free clusters, as it does in containers made by volume creators.
// TrueCrypt 5's XTS containers (header version 3) keep the same layout, so the protection tests
// run on both.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

#include "container/container.h"
#include "tests/container/container_fixture.h"

inline constexpr char kHiddenPassword[] = "inner secret";
inline constexpr uint64_t kWhole = 4 * 1048576;   // bytes the outer file system spans
inline constexpr uint64_t kStored = 2 * 1048576;  // bytes of it stored before the hidden volume

class HiddenProtectionTest : public ::testing::TestWithParam<VolumeFormat> {
 protected:
  void SetUp() override {
    outer_ = std::make_unique<FatImageFile>(12, kWhole / 512, 4, "OUTER");
    ASSERT_TRUE(outer_->ok()) << outer_->error();
    ASSERT_EQ(::truncate(outer_->path().c_str(), kStored), 0);
    inner_ = std::make_unique<FatImageFile>(12, (kWhole - kStored - 1536) / 512, 1, "INNER");
    ASSERT_TRUE(inner_->ok()) << inner_->error();
    ASSERT_TRUE(inner_->PutFile("/secret.txt", "hidden words"));
    EncryptOptions options;
    options.format = GetParam();
    options.trueCryptHeaderVersion = kTrueCryptVersion3Header;
    options.hash = GetParam() == VolumeFormat::kTrueCryptLrw ? "rmd160" : "sha512";
    options.hiddenImage = inner_->path();
    options.hiddenPassword = kHiddenPassword;
    file_ = std::make_unique<TestContainer>(*outer_, kTestPassword, options);
    ASSERT_TRUE(file_->ok()) << file_->error();
  }

  // Opens try this format only, so that a wrong password does not run VeraCrypt's derivations.
  static OpenOptions Narrowed() {
    OpenOptions options;
    options.format = GetParam();
    return options;
  }

  std::string HiddenBytes() const { return ReadHostFile(file_->path()).substr(512 + kStored); }

  std::unique_ptr<FatImageFile> outer_, inner_;
  std::unique_ptr<TestContainer> file_;
  Container container_;
};
