// Opening an outer volume with the hidden volume's password keeps every change out of the hidden
// volume's area. The outer image is formatted for the whole container and only its first half is
// stored, so the hidden volume lies in the outer volume's free clusters, as it does in containers
// made by volume creators. TrueCrypt 5's XTS containers (header version 3) keep the same layout,
// so the protection test runs on both.
#include "container/hidden_protection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "container/file_transfer.h"
#include "mount/folder_mount.h"
#include "tests/container/container_fixture.h"
#include "tests/mount/mount_support.h"
#include "volume/crypto_context.h"

namespace {

const char kHiddenPassword[] = "inner secret";
constexpr uint64_t kWhole = 4 * 1048576;   // bytes the outer file system spans
constexpr uint64_t kStored = 2 * 1048576;  // bytes of it stored before the hidden volume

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
  ASSERT_EQ(RemountContainer(container_) != nullptr, true);
  EXPECT_EQ(FreeBytes(container_), room) << "a remount dropped the protection";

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

// A mounted outer volume tells programs only the room protection leaves (df, file managers and
// copying tools check it before they write), while the volume's free count stays whole. The root
// folder, which has no entry of its own, shows the container file's time, not 1970.
TEST_P(HiddenProtectionTest, MountedFolderOffersOnlyTheUnprotectedRoom) {
  if (!FuseAvailable()) GTEST_SKIP() << "no /dev/fuse or fusermount3: mount is not tested";
  ASSERT_TRUE(OpenContainerProtected(container_, file_->path(), kTestPassword, Narrowed(),
                                     kHiddenPassword))
      << container_.errorText.utf8_string();
  const std::string folder = ScratchPath("vl_protected_mount_");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  {
    std::string error;
    std::unique_ptr<FolderMount> mount =
        FolderMount::Mount(container_, folder, "vaultlens-test", &error);
    ASSERT_TRUE(mount) << error;
    mount->StartThread();
    struct statvfs room {};
    ASSERT_EQ(::statvfs(folder.c_str(), &room), 0);
    EXPECT_EQ(uint64_t{room.f_bavail} * room.f_frsize, FreeBytes(container_));
    EXPECT_GT(uint64_t{room.f_bfree - room.f_bavail} * room.f_frsize, (kWhole - kStored) / 2);
    struct stat root {}, host {};
    ASSERT_EQ(::stat(folder.c_str(), &root), 0);
    ASSERT_EQ(::stat(file_->path().c_str(), &host), 0);
    EXPECT_EQ(root.st_mtime, host.st_mtime);
    EXPECT_TRUE(mount->Stop());
  }
  ::rmdir(folder.c_str());
  EXPECT_TRUE(CloseContainer(container_));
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
    EXPECT_EQ(container.fileHandle, -1);
    EXPECT_EQ(container.partition, nullptr);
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
