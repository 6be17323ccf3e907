// SPDX-License-Identifier: GPL-3.0-or-later
// Opening an outer volume with the hidden volume's password keeps every change out of the hidden
// volume's area (the layouts: tests/container/hidden_volume_fixture.h).
#include "container/hidden_protection.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "container/file_transfer.h"
#include "tests/container/container_fixture.h"
#include "tests/container/hidden_volume_fixture.h"
#include "volume/crypto_context.h"
#include "tests/support/container_fat.h"

namespace {

TEST_P(HiddenProtectionTest, FillingTheOuterVolumeStopsAtTheHiddenOne) {
  const std::string before = HiddenBytes();
  ASSERT_TRUE(OpenContainer(container_, file_->path(), kTestPassword));
  const uint64_t unprotectedFree = FreeBytes(container_);
  ASSERT_TRUE(CloseContainer(container_));
  ASSERT_TRUE(OpenContainerProtected(container_, file_->path(), kTestPassword, Narrowed(),
                                     kHiddenPassword))
      << container_.errorText.utf8_string();
  EXPECT_TRUE(HiddenVolumeProtected(container_));
  // About half the outer volume is the hidden one's.
  const uint64_t room = FreeBytes(container_);
  EXPECT_LT(room, unprotectedFree - (kWhole - kStored) + 8192);
  EXPECT_GT(room, unprotectedFree - (kWhole - kStored) - 8192);

  // Straight into the engine, past the import's own free-space check: files until none fits.
  int imported = 0;
  for (int i = 0; i < 40; ++i) {
    HostFile part(PatternBytes(100000, i));
    if (!ImportFile(container_, part.path(), "/part" + std::to_string(i) + ".bin")) break;
    ++imported;
  }
  EXPECT_GT(imported, 5);
  EXPECT_LT(imported, 40);
  EXPECT_EQ(container_.errorText, ProtectedSpaceText());
  // Small files and folders take the last clusters; then a folder fails the same way.
  for (int i = 0; i < 200 && MakeFolder(container_, "/f" + std::to_string(i)); ++i) {
  }
  EXPECT_EQ(container_.errorText.utf8_string(),
            "Not enough space: the rest is protected for the hidden volume.");
  EXPECT_TRUE(HiddenBytes() == before) << "the hidden volume changed";
  {
    DecryptedImage plain(container_);
    ASSERT_TRUE(plain.ok());
    std::string report;
    EXPECT_TRUE(plain.Clean(&report)) << report;
  }
  EXPECT_TRUE(CloseContainer(container_));
  EXPECT_TRUE(HiddenBytes() == before) << "closing changed the hidden volume";
  ASSERT_TRUE(OpenContainer(container_, file_->path(), kHiddenPassword));
  FolderSet folders;
  FileMap files;
  ASSERT_EQ(ListFolder(container_, "/", folders, files, true), FolderRead::kListed);
  EXPECT_EQ(files.count("secret.txt"), 1u);
}

TEST_P(HiddenProtectionTest, RefusedProtectionLeavesNothingOpen) {
  struct Case {
    const char* name;
    const char* password;
    const char* hiddenPassword;
    const char* message;
  };
  const Case cases[] = {
      {"wrong hidden password", kTestPassword, "guess",
       "The password for hidden-volume protection opens no hidden volume."},
      {"outer password twice", kTestPassword, kTestPassword,
       "The password for hidden-volume protection opens no hidden volume."},
      {"hidden volume opened", kHiddenPassword, kHiddenPassword,
       "The password opens the hidden volume itself; protection is for the outer volume."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Container container;
    EXPECT_FALSE(OpenContainerProtected(container, file_->path(), c.password, Narrowed(),
                                        c.hiddenPassword));
    EXPECT_EQ(container.errorText.utf8_string(), c.message);
    EXPECT_FALSE(container.file.valid());
    EXPECT_EQ(container.fileSystem, nullptr);
    EXPECT_EQ(container.volumeKeys, nullptr);
    EXPECT_FALSE(HiddenVolumeProtected(container));
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, HiddenProtectionTest,
                         ::testing::Values(VolumeFormat::kTrueCryptLrw, VolumeFormat::kTrueCrypt),
                         [](const ::testing::TestParamInfo<VolumeFormat>& info) {
                           return info.param == VolumeFormat::kTrueCryptLrw ? "Lrw"
                                                                            : "TrueCrypt5Xts";
                         });

}  // namespace
