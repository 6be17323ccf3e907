// SPDX-License-Identifier: GPL-3.0-or-later
// Changes inside a hidden volume stay inside its data area: the outer volume and both headers
// keep every byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "container/file_transfer.h"
#include "tests/container/container_fixture.h"
#include "volume/volume_header.h"

namespace {

constexpr char kHiddenPassword[] = "inner secret";

class HiddenVolumeWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The outer file system spans the hidden volume too; 40000 sectors of it are stored.
    outer_ = std::make_unique<FatImageFile>(16, 48000, 4, "OUTER");
    hidden_ = std::make_unique<FatImageFile>(12, 8000, 4, "HIDDEN");
    ASSERT_TRUE(outer_->ok() && hidden_->ok());
    ASSERT_TRUE(outer_->PutFile("/outer.txt", "outer words"));
    ASSERT_TRUE(outer_->StoreOnly(40000));
    ASSERT_TRUE(hidden_->MakeFolder("/inner"));
    ASSERT_TRUE(hidden_->PutFile("/inner/old.txt", "hidden words"));
    EncryptOptions options;
    options.hiddenImage = hidden_->path();
    options.hiddenPassword = kHiddenPassword;
    file_ = std::make_unique<TestContainer>(*outer_, kTestPassword, options);
    ASSERT_TRUE(file_->ok()) << file_->error();
    before_ = LoadImage(file_->path());
    const uint64_t size = before_.size();
    const uint64_t hiddenSize = LoadImage(hidden_->path()).size();
    hiddenStart_ = size - kHiddenTrailerSize - hiddenSize;
    hiddenEnd_ = size - kHiddenTrailerSize;
  }

  // Positions outside the hidden data area whose bytes changed, at most a few.
  std::vector<uint64_t> ChangedOutside() const {
    const std::vector<uint8_t> after = LoadImage(file_->path());
    std::vector<uint64_t> changed;
    if (after.size() != before_.size()) return {UINT64_MAX};
    for (uint64_t i = 0; i < after.size() && changed.size() < 5; ++i) {
      if ((i < hiddenStart_ || i >= hiddenEnd_) && after[i] != before_[i]) changed.push_back(i);
    }
    return changed;
  }

  std::unique_ptr<FatImageFile> outer_, hidden_;
  std::unique_ptr<TestContainer> file_;
  std::vector<uint8_t> before_;
  uint64_t hiddenStart_ = 0, hiddenEnd_ = 0;
};

TEST_F(HiddenVolumeWriteTest, ImportRenameAndDeleteChangeOnlyTheHiddenDataArea) {
  HostFile data(PatternBytes(150000));
  Container container;
  ASSERT_TRUE(OpenContainer(container, file_->path(), kHiddenPassword));
  const struct {
    const char* name;
    std::function<bool()> run;
  } steps[] = {
      {"import", [&] { return ImportFile(container, data.path(), "/inner/new.bin"); }},
      {"make folder", [&] { return MakeFolder(container, "/made"); }},
      {"rename", [&] { return RenameEntry(container, "/inner/old.txt", "/made/moved.txt"); }},
      {"delete", [&] { return DeleteEntry(container, "/inner/new.bin"); }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    ASSERT_TRUE(step.run()) << container.errorText.utf8_string();
    EXPECT_EQ(ChangedOutside(), std::vector<uint64_t>{});
  }
  ASSERT_TRUE(CloseContainer(container));
  EXPECT_EQ(ChangedOutside(), std::vector<uint64_t>{});
  EXPECT_NE(LoadImage(file_->path()), before_) << "the changes reached the hidden volume";

  // Both volumes still open; the hidden one holds the changes and passes fsck.
  ASSERT_TRUE(OpenContainer(container, file_->path(), kHiddenPassword));
  {
    DecryptedImage plain(container);
    ASSERT_TRUE(plain.ok());
    std::string report, text;
    EXPECT_TRUE(plain.Clean(&report)) << report;
    EXPECT_TRUE(plain.Read("/made/moved.txt", &text));
    EXPECT_EQ(text, "hidden words");
    EXPECT_FALSE(plain.Exists("/inner/new.bin"));
  }
  EXPECT_TRUE(CloseContainer(container));
  ASSERT_TRUE(OpenContainer(container, file_->path(), kTestPassword));
  DecryptedImage outer(container);
  std::string text;
  EXPECT_TRUE(outer.Read("/outer.txt", &text));
  EXPECT_EQ(text, "outer words");
}

}  // namespace
