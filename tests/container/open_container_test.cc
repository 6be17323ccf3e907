// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "container/container.h"
#include "container/container_info.h"
#include "container/file_transfer.h"
#include "fat/partition.h"
#include "tests/container/container_fixture.h"
#include "volume/crypto_context.h"
#include "tests/support/container_fat.h"

namespace {

// A host file of `size` bytes: the start of `source`, then zeros.
std::string FileOfSize(size_t size, const std::string& source = "") {
  std::string path = ScratchPath("vl_open_");
  std::string bytes = ReadHostFile(source).substr(0, size);
  bytes.resize(size, '\0');
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return path;
}

class OpenContainerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    image_ = new FatImageFile(12, 8192, 4, "OPENTEST");
    ASSERT_TRUE(image_->ok()) << image_->error();
    ASSERT_TRUE(image_->PutFile("/hello.txt", "hello"));
    good_ = new TestContainer(*image_);
    ASSERT_TRUE(good_->ok()) << good_->error();
    // A volume that decrypts but holds no FAT: the same container over a wiped boot sector.
    FatImageFile blank(12, 8192, 4);
    std::vector<uint8_t> bytes = LoadImage(blank.path());
    std::fill(bytes.begin(), bytes.begin() + 512, 0);
    StoreImage(blank.path(), bytes);
    EncryptOptions options;
    std::string path = ScratchPath("vl_nofat_") + ".tc";
    // Encrypting sets the OEM name only where a boot signature is present; there is none here.
    wxString error;
    ASSERT_TRUE(EncryptImageToContainer(blank.path(), path, kTestPassword, options, error))
        << error;
    noFat_ = new std::string(path);
  }
  static void TearDownTestSuite() {
    ::unlink(noFat_->c_str());
    delete noFat_;
    delete good_;
    delete image_;
  }

  static FatImageFile* image_;
  static TestContainer* good_;
  static std::string* noFat_;
};

FatImageFile* OpenContainerTest::image_ = nullptr;
TestContainer* OpenContainerTest::good_ = nullptr;
std::string* OpenContainerTest::noFat_ = nullptr;

constexpr char kWrongPassword[] =
    "Not a TrueCrypt or VeraCrypt volume, or the password, PIM or keyfiles are incorrect.";

TEST_F(OpenContainerTest, EveryFailureHasItsMessageAndLeavesNothingOpen) {
  struct Case {
    const char* name;
    std::string path;
    const char* password;
    std::string message;
  };
  const std::string missing = ScratchPath("vl_missing_") + ".tc";
  const Case cases[] = {
      {"wrong password", good_->path(), "wrong horse", kWrongPassword},
      // A short read is a failure, so files under one header stop at the first read.
      {"0 bytes", FileOfSize(0), kTestPassword, "Cannot read standard volume header."},
      {"511 bytes", FileOfSize(511, good_->path()), kTestPassword,
       "Cannot read standard volume header."},
      // 512 bytes: the hidden header is read from position 0 too, and neither opens.
      {"512 bytes", FileOfSize(512), kTestPassword, kWrongPassword},
      // Under 2048 bytes the hidden header lies at S - 512 = 488: not a sector boundary.
      {"1000 bytes", FileOfSize(1000, good_->path()), kTestPassword,
       "Cannot read hidden volume header."},
      {"size not a multiple of 512", FileOfSize(4096 + 100, good_->path()), kTestPassword,
       "Cannot read hidden volume header."},
      {"volume without FAT", *noFat_, kTestPassword, "Does not appear to be a FAT partition."},
      {"missing file", missing, kTestPassword,
       "Error loading volume. No such file or directory, " + missing + "."},
  };
  const int descriptors = OpenDescriptorCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      Container container;
      // The cases are about the LRW generation: the XTS-era trials have tests of their own.
      OpenOptions options;
      options.format = VolumeFormat::kTrueCryptLrw;
      EXPECT_FALSE(OpenContainer(container, c.path, c.password, options));
      EXPECT_EQ(container.errorText.utf8_string(), c.message);
      EXPECT_FALSE(container.file.valid());
      EXPECT_EQ(container.fileSystem, nullptr);
      EXPECT_EQ(container.volumeKeys, nullptr);
      EXPECT_EQ(OpenDescriptorCount(), descriptors);
    }
    if (c.path != good_->path() && c.path != *noFat_) ::unlink(c.path.c_str());
  }
}

TEST_F(OpenContainerTest, OpensReportsSizesAndClosesWithoutWriting) {
  const std::string before = ReadHostFile(good_->path());
  const int descriptors = OpenDescriptorCount();
  {
    Container container;
    ASSERT_TRUE(OpenContainer(container, good_->path(), kTestPassword))
        << container.errorText.utf8_string();
    ASSERT_NE(container.fileSystem, nullptr);
    ASSERT_NE(container.volumeKeys, nullptr);
    const FatPartition* p = FatPartitionOf(container);
    EXPECT_DOUBLE_EQ(TotalMegabytes(container),
                     double(uint64_t{p->bytesPerCluster} * p->clusterCount) / 1048576.0);
    EXPECT_EQ(FreeBytes(container), uint64_t{p->bytesPerCluster} * p->freeClusters);
    EXPECT_DOUBLE_EQ(UsedMegabytes(container) + FreeMegabytes(container),
                     TotalMegabytes(container));
    EXPECT_GT(UsedMegabytes(container), 0.0);  // hello.txt
  }
  EXPECT_EQ(OpenDescriptorCount(), descriptors);
  EXPECT_EQ(ReadHostFile(good_->path()), before) << "open and close must write nothing";
}

// Closing releases the unlocked volume with the rest of the record; asked to describe itself
// afterwards, the record fails with a message instead of an empty one.
TEST_F(OpenContainerTest, ClosedRecordHoldsNoKeysAndSaysWhyItCannotBeDescribed) {
  Container container;
  ASSERT_TRUE(OpenContainer(container, good_->path(), kTestPassword))
      << container.errorText.utf8_string();
  ContainerInfo info;
  ASSERT_TRUE(DescribeContainer(container, &info)) << container.errorText.utf8_string();
  EXPECT_EQ(info.chainId, 0);
  EXPECT_TRUE(CloseContainer(container));
  EXPECT_EQ(container.volumeKeys, nullptr);
  EXPECT_EQ(container.device, nullptr);
  EXPECT_FALSE(DescribeContainer(container, &info));
  EXPECT_EQ(container.errorText.utf8_string(), "Does not appear to be a FAT partition.");
}

TEST_F(OpenContainerTest, RemountRecountsFreeSpaceAfterAnImport) {
  TestContainer copy(*image_);
  ASSERT_TRUE(copy.ok());
  Container container;
  ASSERT_TRUE(OpenContainer(container, copy.path(), kTestPassword));
  const uint64_t freeBefore = FreeBytes(container);
  HostFile data(PatternBytes(100000));
  ASSERT_TRUE(ImportFile(container, data.path(), "/data.bin")) << container.errorText.utf8_string();
  std::optional<UsageFigures> usage = RefreshUsageFigures(container);
  ASSERT_TRUE(usage.has_value());
  const uint64_t clusterBytes = FatPartitionOf(container)->bytesPerCluster;
  const uint64_t clusters = (100000 + clusterBytes - 1) / clusterBytes;
  EXPECT_EQ(FreeBytes(container), freeBefore - clusters * clusterBytes);
  EXPECT_DOUBLE_EQ(usage->freeMegabytes, FreeMegabytes(container));
}

TEST_F(OpenContainerTest, RemountWithoutPartitionDoesNothing) {
  Container container;
  EXPECT_FALSE(RefreshUsageFigures(container).has_value());
  EXPECT_EQ(FreeBytes(container), 0u);
}

}  // namespace
