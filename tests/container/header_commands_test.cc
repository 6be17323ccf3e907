// SPDX-License-Identifier: GPL-3.0-or-later
// The header commands on whole containers: a new password, PIM or keyfiles opens the same files;
// a container of this program's earlier keyfile rule opens by the standard rule once re-keyed;
// header backups put damaged headers back; a damaged primary header whose backup opens is found;
// a container in use by another open is left alone.
#include "container/header_commands.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "container/container_info.h"
#include "container_fixture.h"
#include "volume/container_builder.h"
#include "volume/keyfile_pool.h"
#include "volume/xts_cipher_suite.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr char kWrong[] =
    "Not a TrueCrypt or VeraCrypt volume, or the password, PIM or keyfiles are incorrect.";

class HeaderCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = std::make_unique<FatImageFile>(12, 600, 1, "HEADERS");
    ASSERT_TRUE(image_->ok());
    ASSERT_TRUE(image_->PutFile("/f.txt", "inside"));
    plain_ = LoadImage(image_->path());
    std::memcpy(&plain_[3], "MSDOS5.0", 8);  // the OEM name the mount takes
    folder_ = ScratchPath("vl_header_commands_");
    std::filesystem::create_directories(folder_);
    keyfile_ = folder_ + "/one.key";
    ASSERT_TRUE(StoreImage(keyfile_, Bytes(300, 'k')));
  }
  void TearDown() override {
    for (const std::string& path : made_) std::filesystem::remove(path);
    std::filesystem::remove_all(folder_);
  }

  // A container of `format` (VeraCrypt with PIM 1) whose header key is `password` with the
  // keyfile applied by `rule`, or the password alone without `withKeyfile`.
  std::string Build(VolumeFormat format, const std::string& password, bool withKeyfile,
                    KeyfileRule rule = KeyfileRule::kStandard) {
    KeyfilePool pool;
    std::string error;
    if (withKeyfile) {
      EXPECT_TRUE(AddKeyfilePaths({keyfile_}, &pool, &error)) << error;
    }
    const SecureBuffer secret =
        pool.ApplyTo(reinterpret_cast<const uint8_t*>(password.data()), password.size(), rule);
    BuildOptions options;
    options.containerPath = ScratchPath("vl_header_c_");
    options.format = format;
    options.outer.password =
        std::string_view(reinterpret_cast<const char*>(secret.data()), secret.size());
    options.outer.imageBytes = plain_;
    if (format != VolumeFormat::kTrueCryptLrw) options.outer.xtsChain = FindXtsChain("AES");
    options.outer.pim = format == VolumeFormat::kVeraCrypt ? 1 : 0;
    EXPECT_TRUE(BuildContainer(options, &error)) << error;
    made_.push_back(options.containerPath);
    return options.containerPath;
  }

  OpenOptions Options(VolumeFormat format, bool withKeyfile, int pim = 1) const {
    OpenOptions options;
    options.format = format;
    if (format != VolumeFormat::kTrueCryptLrw) options.prf = "sha512";
    options.pim = format == VolumeFormat::kVeraCrypt ? pim : 0;
    if (withKeyfile) options.keyfiles = {keyfile_};
    return options;
  }

  // Opens with `password` and `options`; the volume label when it opened, else the error.
  static std::string Opens(const std::string& path, const char* password,
                           const OpenOptions& options, bool* earlier = nullptr) {
    Container container;
    if (!OpenContainer(container, path, password, options)) return container.errorText.utf8_string();
    if (earlier != nullptr) *earlier = container.earlierKeyfileRule;
    ContainerInfo info;
    EXPECT_TRUE(DescribeContainer(container, &info));
    EXPECT_TRUE(CloseContainer(container));
    return FileSystemFact(info, "Label");
  }

  std::unique_ptr<FatImageFile> image_;
  Bytes plain_;
  std::string folder_, keyfile_;
  std::vector<std::string> made_;
};

struct FormatCase {
  const char* name;
  VolumeFormat format;
};
const FormatCase kFormats[] = {{"TrueCrypt LRW", VolumeFormat::kTrueCryptLrw},
                               {"TrueCrypt XTS", VolumeFormat::kTrueCrypt},
                               {"VeraCrypt", VolumeFormat::kVeraCrypt}};

// A container made by the earlier keyfile rule, re-keyed with the same password and keyfile,
// opens by the standard rule without the notice; the old key no longer opens it.
TEST_F(HeaderCommandsTest, EarlierKeyfileRuleIsReKeyedToTheStandardOne) {
  for (const FormatCase& f : kFormats) {
    SCOPED_TRACE(f.name);
    const std::string path = Build(f.format, "pw", true, KeyfileRule::kEarlierXor);
    bool earlier = false;
    ASSERT_EQ(Opens(path, "pw", Options(f.format, true), &earlier), "HEADERS");
    ASSERT_TRUE(earlier);
    HeaderChange done;
    wxString error;
    ASSERT_TRUE(ChangeContainerPassword(path, "pw", Options(f.format, true), "pw", NewKeyOptions(),
                                        &done, &error))
        << error.utf8_string();
    EXPECT_TRUE(done.earlierKeyfileRule);
    EXPECT_EQ(done.format, f.format);
    EXPECT_EQ(Opens(path, "pw", Options(f.format, true), &earlier), "HEADERS");
    EXPECT_FALSE(earlier);
  }
}

// New password, PIM and keyfiles: the container opens with the new ones alone and shows the
// same files; the old password fails with the ordinary message and changes nothing.
TEST_F(HeaderCommandsTest, NewPasswordPimAndKeyfiles) {
  const std::string path = Build(VolumeFormat::kVeraCrypt, "old", false);
  HeaderChange done;
  wxString error;
  NewKeyOptions next;
  next.keyfiles = std::vector<std::string>{keyfile_};
  next.pim = 3;
  ASSERT_TRUE(ChangeContainerPassword(path, "old", Options(VolumeFormat::kVeraCrypt, false), "new",
                                      next, &done, &error))
      << error.utf8_string();
  EXPECT_EQ(done.headersWritten, 2);
  EXPECT_EQ(Opens(path, "new", Options(VolumeFormat::kVeraCrypt, true, 3)), "HEADERS");
  EXPECT_EQ(Opens(path, "new", Options(VolumeFormat::kVeraCrypt, false, 3)), kWrong);
  EXPECT_EQ(Opens(path, "old", Options(VolumeFormat::kVeraCrypt, false)), kWrong);
  // Keyfiles removed again, PIM kept.
  next.keyfiles = std::vector<std::string>{};
  next.pim.reset();
  ASSERT_TRUE(ChangeContainerPassword(path, "new", Options(VolumeFormat::kVeraCrypt, true, 3),
                                      "newer", next, &done, &error))
      << error.utf8_string();
  EXPECT_EQ(Opens(path, "newer", Options(VolumeFormat::kVeraCrypt, false, 3)), "HEADERS");
  EXPECT_FALSE(ChangeContainerPassword(path, "new", Options(VolumeFormat::kVeraCrypt, true, 3),
                                       "x", next, &done, &error));
  EXPECT_EQ(error.utf8_string(), kWrong);
}

// A damaged primary header: the open fails, the embedded backup is found to open, and putting it
// back (or a backup file) makes the container open normally.
TEST_F(HeaderCommandsTest, DamagedHeaderIsFoundAndPutBack) {
  const std::string path = Build(VolumeFormat::kVeraCrypt, "pw", false);
  const std::string backupFile = folder_ + "/headers";
  wxString error;
  ASSERT_TRUE(BackUpContainerHeaders(path, backupFile, &error)) << error.utf8_string();
  EXPECT_EQ(std::filesystem::status(backupFile).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // An existing backup file is never replaced.
  EXPECT_FALSE(BackUpContainerHeaders(path, backupFile, &error));
  Bytes file = LoadImage(path);
  for (size_t i = 0; i < 512; ++i) file[i] = 0;
  ASSERT_TRUE(StoreImage(path, file));
  const OpenOptions options = Options(VolumeFormat::kVeraCrypt, false);
  EXPECT_EQ(Opens(path, "pw", options), kWrong);
  EXPECT_TRUE(EmbeddedBackupOpens(path, "pw", options));
  EXPECT_FALSE(EmbeddedBackupOpens(path, "wrong", options));
  HeaderChange done;
  ASSERT_TRUE(RestoreContainerHeaders(path, nullptr, "pw", options, &done, &error))
      << error.utf8_string();
  EXPECT_EQ(Opens(path, "pw", options), "HEADERS");
  ASSERT_TRUE(StoreImage(path, file));
  ASSERT_TRUE(RestoreContainerHeaders(path, &backupFile, "pw", options, &done, &error))
      << error.utf8_string();
  EXPECT_EQ(Opens(path, "pw", options), "HEADERS");
  EXPECT_FALSE(RestoreContainerHeaders(path, &backupFile, "wrong", options, &done, &error));
  EXPECT_EQ(error.utf8_string(), kWrong);
}

// While another open holds the container for changes, the header commands leave it alone.
TEST_F(HeaderCommandsTest, ContainerInUseIsLeftAlone) {
  const std::string path = Build(VolumeFormat::kTrueCrypt, "pw", false);
  const Bytes before = LoadImage(path);
  Container open;
  ASSERT_TRUE(OpenContainer(open, path, "pw", Options(VolumeFormat::kTrueCrypt, false)));
  HeaderChange done;
  wxString error;
  EXPECT_FALSE(ChangeContainerPassword(path, "pw", Options(VolumeFormat::kTrueCrypt, false), "new",
                                       NewKeyOptions(), &done, &error));
  EXPECT_EQ(error.utf8_string(), "The container is in use by another program: " + path + ".");
  EXPECT_FALSE(RestoreContainerHeaders(path, nullptr, "pw", Options(VolumeFormat::kTrueCrypt, false),
                                       &done, &error));
  EXPECT_TRUE(CloseContainer(open));
  EXPECT_EQ(LoadImage(path), before);
}

}  // namespace
