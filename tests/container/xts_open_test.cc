// SPDX-License-Identifier: GPL-3.0-or-later
// Opening VeraCrypt containers through the container layer: keyfile problems, a truncated copy,
// foreign bytes and a stop request each end with their message and nothing left open.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "container/container_info.h"
#include "container_fixture.h"
#include "platform/stop_request.h"
#include "volume/xts_cipher_suite.h"
#include "tests/support/container_fat.h"

namespace {

// Each fixture test starts from one encrypted FAT image whose header opens with the right
// password, keyfile and PIM together. The tests vary one of these, or the container's bytes, and
// look at the message and at what the Container still holds. ExpectFailure makes those checks for
// every failing case. The TrueCrypt test at the end stands apart from the fixture and makes a
// container of its own for each header version.
constexpr char kWrong[] =
    "Not a TrueCrypt or VeraCrypt volume, or the password, PIM or keyfiles are incorrect.";

class XtsOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = std::make_unique<FatImageFile>(12, 2000, 1, "XTSOPEN");
    ASSERT_TRUE(image_->ok());
    ASSERT_TRUE(image_->PutFile("/f.txt", "inside"));
    folder_ = ScratchPath("vl_xts_keys_");
    std::filesystem::create_directories(folder_);
    // Written before the container is made, because options.keyfiles names this file by its path.
    Spit(folder_ + "/key", "keyfile bytes");
    EncryptOptions options;
    options.format = VolumeFormat::kVeraCrypt;
    options.chainId = FindXtsChain("Twofish-Serpent");
    options.hash = "sha512";
    // In VeraCrypt's format a PIM of 1 means 15000 + 1 * 1000 = 16000 SHA-512 rounds instead of
    // the default 500000, which keeps each header trial short. The open must use the same PIM or
    // the derived key differs.
    options.pim = 1;
    options.keyfiles = {folder_ + "/key"};
    container_ = std::make_unique<TestContainer>(*image_, kTestPassword, options);
    ASSERT_TRUE(container_->ok()) << container_->error();
    open_.pim = 1;
    open_.keyfiles = options.keyfiles;
  }
  void TearDown() override {
    // The failure test ends with its stop request still set; left alone, it would interrupt the
    // opens of a later test in the same process.
    ClearStopRequest();
    std::filesystem::remove_all(folder_);
  }

  static void Spit(const std::string& path, const std::string& bytes) {
    StoreImage(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  }

  // The open fails with `message` and holds nothing.
  void ExpectFailure(const std::string& path, const OpenOptions& options,
                     const std::string& message) {
    // A fresh Container for each call, so a handle or key found below can come from this open
    // alone.
    Container container;
    EXPECT_FALSE(OpenContainer(container, path, kTestPassword, options));
    EXPECT_EQ(container.errorText.utf8_string(), message);
    EXPECT_EQ(container.xtsKeys, nullptr);
    EXPECT_EQ(container.volumeKeys, nullptr);
    EXPECT_FALSE(container.file.valid());
    EXPECT_EQ(container.fileSystem, nullptr);
  }

  std::unique_ptr<FatImageFile> image_;
  std::unique_ptr<TestContainer> container_;
  std::string folder_;
  OpenOptions open_;
};

TEST_F(XtsOpenTest, OpensAndDescribesItself) {
  Container container;
  // open_ carries the PIM and the keyfile but names neither cipher chain nor hash, so the values
  // described below are found by the open itself.
  ASSERT_TRUE(OpenContainer(container, container_->path(), kTestPassword, open_))
      << container.errorText.utf8_string();
  ContainerInfo info;
  ASSERT_TRUE(DescribeContainer(container, &info));
  EXPECT_EQ(info.format, "VeraCrypt");
  EXPECT_EQ(info.ciphers, "Twofish-Serpent");
  EXPECT_EQ(info.hash, "SHA-512");
  EXPECT_FALSE(info.hiddenVolume);
  EXPECT_EQ(FileSystemFact(info, "Label"), "XTSOPEN");
  EXPECT_TRUE(CloseContainer(container));
  EXPECT_EQ(container.xtsKeys, nullptr);
}

TEST_F(XtsOpenTest, EveryFailureHasItsMessageAndLeavesNothingOpen) {
  // With the right password but no keyfile, the message is the same as for a wrong password: the
  // header does not tell which of them was wrong.
  OpenOptions noKeyfile = open_;
  noKeyfile.keyfiles.clear();
  ExpectFailure(container_->path(), noKeyfile, kWrong);

  OpenOptions missing = open_;
  missing.keyfiles = {folder_ + "/absent"};
  ExpectFailure(container_->path(), missing,
                "Cannot read the keyfile " + folder_ + "/absent: No such file or directory");

  const std::string empty = folder_ + "/empty";
  std::filesystem::create_directories(empty);
  OpenOptions emptyFolder = open_;
  emptyFolder.keyfiles = {empty};
  ExpectFailure(container_->path(), emptyFolder,
                "The keyfile folder " + empty + " holds no files.");

  OpenOptions badPrf = open_;
  badPrf.prf = "md5";
  ExpectFailure(container_->path(), badPrf, "Unknown PRF: md5.");

  // Random bytes of a container's size: every trial runs and none opens.
  std::vector<uint8_t> noise(LoadImage(container_->path()).size());
  uint32_t x = 12345;
  // A fixed seed gives the same bytes on each run. The top byte is taken because the low bits of
  // such a generator repeat quickly; the first x is 3554416254, so the first byte is 211.
  for (uint8_t& b : noise) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  const std::string random = ScratchPath("vl_xts_noise_");
  ASSERT_TRUE(StoreImage(random, noise));
  ExpectFailure(random, open_, kWrong);
  ::unlink(random.c_str());

  // A stop request ends the trials.
  RequestStop();
  // Password, PIM and keyfile are all right here, so the request alone makes the open fail. It
  // stays set, hence its place after the other cases.
  ExpectFailure(container_->path(), open_, "Interrupted.");
}

// A copy cut short inside its data area opens read-only, with the notice, and still reads what
// it holds.
TEST_F(XtsOpenTest, TruncatedCopyOpensReadOnly) {
  std::vector<uint8_t> bytes = LoadImage(container_->path());
  // Keeps the 131072 bytes before the data area and 600 sectors of data, 438272 bytes in all. The
  // backup headers at the container's end are lost, so the open depends on the header at the
  // start.
  bytes.resize(131072 + 600 * 512);
  const std::string cut = ScratchPath("vl_xts_cut_");
  ASSERT_TRUE(StoreImage(cut, bytes));
  Container container;
  ASSERT_TRUE(OpenContainer(container, cut, kTestPassword, open_))
      << container.errorText.utf8_string();
  EXPECT_TRUE(container.readOnly);
  EXPECT_FALSE(container.notice.empty());
  EXPECT_TRUE(CloseContainer(container));
  // Neither the open nor the close may have written to the shortened copy.
  EXPECT_EQ(LoadImage(cut), bytes);
  ::unlink(cut.c_str());
}

// info names the TrueCrypt header version, and a version 3 container (its data area at 512,
// where TrueCrypt 5.0-5.1a put it) opens through the container layer like the later ones.
TEST(XtsInfoTest, ShowsTheHeaderVersion) {
  FatImageFile image(12, 2000, 1, "VERSIONS");
  ASSERT_TRUE(image.ok());
  ASSERT_TRUE(image.PutFile("/f.txt", "inside"));
  for (uint16_t version : {3, 4, 5}) {
    SCOPED_TRACE(version);
    EncryptOptions options;
    options.format = VolumeFormat::kTrueCrypt;
    options.hash = "sha512";
    options.trueCryptHeaderVersion = version;
    TestContainer made(image, kTestPassword, options);
    ASSERT_TRUE(made.ok()) << made.error();
    OpenOptions open;
    open.format = VolumeFormat::kTrueCrypt;
    open.prf = "sha512";
    Container container;
    ASSERT_TRUE(OpenContainer(container, made.path(), kTestPassword, open))
        << container.errorText.utf8_string();
    ContainerInfo info;
    ASSERT_TRUE(DescribeContainer(container, &info));
    EXPECT_EQ(info.headerVersion, version);
    EXPECT_EQ(FileSystemFact(info, "Label"), "VERSIONS");
    // Version 3 data follows the 512-byte header directly; later versions reserve two areas of
    // 65536 bytes first, for the normal and the hidden volume's header.
    EXPECT_EQ(VolumeDataOffset(container), version == 3 ? 512u : 131072u);
    EXPECT_TRUE(CloseContainer(container));
  }
}

}  // namespace
