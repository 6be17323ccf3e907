// SPDX-License-Identifier: GPL-3.0-or-later
// Positioned access: seeking forward and back inside files that mtools wrote, across sector and
// cluster ends, past the end; writes at any position through a replacing handle, with the gap
// before a write past the end zero-filled, and size changes; the results read back in mtools and
// pass fsck.fat.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fat/file_handle.h"
#include "fat/mount.h"
#include "tests/fat/engine_helpers.h"
#include "tests/support/fat_images.h"
#include "tests/support/fault_device.h"
#include "volume/plain_device.h"
#include "tests/fat/test_partition.h"

namespace {

constexpr uint32_t kSectorsPerCluster = 4;
constexpr uint32_t kCluster = kSectorsPerCluster * 512;

class FileSeek : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    const uint32_t sectors = GetParam() == 12 ? 16384 : GetParam() == 16 ? 65536 : 280000;
    image_ = std::make_unique<FatImageFile>(GetParam(), sectors, kSectorsPerCluster, "SEEK");
    ASSERT_TRUE(image_->ok()) << image_->error();
    content_ = PatternBytes(5 * kCluster + 700, 3);
    ASSERT_TRUE(image_->PutFile("/data.bin", content_));
    ASSERT_TRUE(image_->PutFile("/other.bin", PatternBytes(3 * kCluster, 4)));
    Mount();
  }
  void TearDown() override {
    if (partition_ != nullptr) UnmountPartition(partition_);
  }
  void Mount() {
    device_ = std::make_unique<PlainFileDevice>(image_->path());
    partition_ = MountTestPartition(device_.get(), 8);
    ASSERT_NE(partition_, nullptr);
  }
  void Unmount() {
    EXPECT_TRUE(UnmountPartition(partition_));
    partition_ = nullptr;
    fault_.reset();
    device_.reset();
  }
  // Mounts again over a device whose transfers fault_ can fail.
  void MountWithFaults() {
    Unmount();
    device_ = std::make_unique<PlainFileDevice>(image_->path());
    fault_ = std::make_unique<FaultDevice>(device_.get());
    partition_ = MountTestPartition(fault_.get(), 8);
    ASSERT_NE(partition_, nullptr);
  }
  // Seeks and reads up to `length` bytes; the bytes delivered.
  static std::string ReadAt(FatFile* file, uint32_t position, uint32_t length) {
    FatError error = 0;
    EXPECT_EQ(FatSeek(error, file, position), 0) << position;
    std::string bytes(length, '\0');
    int64_t n = FatRead(error, file, reinterpret_cast<uint8_t*>(bytes.data()), length);
    EXPECT_GE(n, 0);
    bytes.resize(static_cast<size_t>(n));
    return bytes;
  }
  static void WriteAt(FatFile* file, uint32_t position, const std::string& bytes) {
    FatError error = 0;
    ASSERT_EQ(FatSeek(error, file, position), 0) << position;
    ASSERT_EQ(FatWrite(error, file, reinterpret_cast<const uint8_t*>(bytes.data()),
                       static_cast<uint32_t>(bytes.size())),
              static_cast<int64_t>(bytes.size()))
        << "error " << error;
  }

  std::unique_ptr<FatImageFile> image_;
  std::unique_ptr<PlainFileDevice> device_;
  std::unique_ptr<FaultDevice> fault_;
  FatPartition* partition_ = nullptr;
  std::string content_;
};

TEST_P(FileSeek, ReadsAtAnyPositionForwardAndBack) {
  FatError error = 0;
  FatFile file;
  ASSERT_EQ(FatOpen(error, &file, TestPartition(), "/data.bin", OpenRead), 0);
  const uint32_t size = static_cast<uint32_t>(content_.size());
  // Forward, back to the start, across sector and cluster ends, and back again from far along.
  const struct {
    uint32_t position, length;
  } cases[] = {
      {0, 10},
      {511, 2},
      {kCluster - 1, 2},
      {kCluster, 512},
      {3 * kCluster + 5, 2 * kCluster},
      {0, kCluster + 1},
      {4 * kCluster, 1024},
      {kCluster + 512, 3 * kCluster},
      {size - 1, 100},
      {2 * kCluster, kCluster},
      {size, 10},
      {size + 1000, 10},
      {1, size},
  };
  for (const auto& c : cases) {
    std::string expected =
        c.position >= size ? std::string() : content_.substr(c.position, c.length);
    EXPECT_EQ(ReadAt(&file, c.position, c.length), expected) << "at " << c.position;
  }
  EXPECT_EQ(FatClose(error, &file), 0);
}

TEST_P(FileSeek, ReplacingHandleWritesAnywhereAndToolsReadTheResult) {
  FatError error = 0;
  FatFile file;
  ASSERT_EQ(FatOpen(error, &file, TestPartition(), "/data.bin", OpenReadWrite | OpenReplace), 0);
  std::string model = content_;
  WriteAt(&file, 0, model);  // the copy a mount makes before the first change
  auto put = [&](uint32_t position, const std::string& bytes) {
    WriteAt(&file, position, bytes);
    if (model.size() < position) model.resize(position, '\0');
    model.replace(position, std::min(bytes.size(), model.size() - position), bytes);
  };
  put(kCluster - 3, "across a cluster end");
  put(100, PatternBytes(3 * kCluster, 7));
  put(7 * kCluster + 13, "after a gap");  // past the end: zeros between
  EXPECT_EQ(ReadAt(&file, 0, 8 * kCluster), model);
  ASSERT_EQ(FatSetSize(error, &file, 2 * kCluster + 1), 0);
  model.resize(2 * kCluster + 1);
  put(2 * kCluster + 600, "x");  // the bytes the shrink dropped come back as zeros
  ASSERT_EQ(FatSetSize(error, &file, 4 * kCluster), 0);  // growing zero-fills
  model.resize(4 * kCluster, '\0');
  EXPECT_EQ(file.size, model.size());
  EXPECT_EQ(ReadAt(&file, 0, 8 * kCluster), model);
  // Until the close the file is as it was.
  FatFile reader;
  ASSERT_EQ(FatOpen(error, &reader, TestPartition(), "/data.bin", OpenRead), 0);
  EXPECT_EQ(ReadAt(&reader, 0, 8 * kCluster), content_);
  EXPECT_EQ(FatClose(error, &reader), 0);
  ASSERT_EQ(FatClose(error, &file), 0);
  Unmount();

  std::string bytes;
  ASSERT_TRUE(image_->GetFile("/data.bin", &bytes));
  EXPECT_EQ(bytes, model);
  ASSERT_TRUE(image_->GetFile("/other.bin", &bytes));
  EXPECT_EQ(bytes, PatternBytes(3 * kCluster, 4));
  ToolResult check = image_->Check();
  EXPECT_EQ(check.status, 0) << check.output;
}

TEST_P(FileSeek, ShrinkingToNothingAndSizeRules) {
  FatError error = 0;
  FatFile file;
  ASSERT_EQ(FatOpen(error, &file, TestPartition(), "/data.bin", OpenReadWrite | OpenReplace), 0);
  WriteAt(&file, 0, content_);
  ASSERT_EQ(FatSetSize(error, &file, 0), 0);
  EXPECT_EQ(file.startCluster, 0u);
  WriteAt(&file, 3, "abc");
  EXPECT_EQ(ReadAt(&file, 0, 100), std::string("\0\0\0abc", 6));
  ASSERT_EQ(FatClose(error, &file), 0);

  // A handle whose clusters an entry names may grow but not shrink in place.
  ASSERT_EQ(FatOpen(error, &file, TestPartition(), "/other.bin", OpenReadWrite), 0);
  error = 0;
  EXPECT_EQ(FatSetSize(error, &file, 10), -1);
  EXPECT_EQ(error, kFatBadState);
  ASSERT_EQ(FatSetSize(error, &file, 3 * kCluster + 2), 0);
  ASSERT_EQ(FatClose(error, &file), 0);
  ASSERT_EQ(FatOpen(error, &file, TestPartition(), "/missing.bin", OpenReadWrite | OpenCreate | OpenReplace), 0);
  EXPECT_EQ(FatSeek(error, &file, 100), 0);
  EXPECT_EQ(ReadAt(&file, 0, 10), "");  // nothing written yet
  ASSERT_EQ(FatClose(error, &file), 0);
  Unmount();

  std::string bytes;
  ASSERT_TRUE(image_->GetFile("/data.bin", &bytes));
  EXPECT_EQ(bytes, std::string("\0\0\0abc", 6));
  ASSERT_TRUE(image_->GetFile("/other.bin", &bytes));
  EXPECT_EQ(bytes, PatternBytes(3 * kCluster, 4) + std::string(2, '\0'));
  ASSERT_TRUE(image_->GetFile("/missing.bin", &bytes));
  EXPECT_EQ(bytes, "");
  ToolResult check = image_->Check();
  EXPECT_EQ(check.status, 0) << check.output;
}

// A transfer the device fails just as the handle crosses into the next cluster leaves the handle
// where the bytes delivered end, so that a later seek forward from there lands on the right bytes
// (and a write's failure leaves the file's own bytes where they were).
TEST_P(FileSeek, AFailedTransferAtAClusterEndLeavesTheHandleInStep) {
  MountWithFaults();
  FatError error = 0;
  FatFile file;
  ASSERT_EQ(FatOpen(error, &file, TestPartition(), "/data.bin", OpenRead), 0);
  ASSERT_EQ(ReadAt(&file, 0, static_cast<uint32_t>(content_.size())), content_);  // FAT cached
  for (uint32_t boundary : {kCluster, 2 * kCluster}) {
    SCOPED_TRACE(boundary);
    ASSERT_EQ(ReadAt(&file, 0, boundary), content_.substr(0, boundary));
    fault_->FailRead(1);
    uint8_t sector[512];
    error = 0;
    EXPECT_EQ(FatRead(error, &file, sector, sizeof sector), 0);
    EXPECT_EQ(error, kFatIoError);
    fault_->Heal();
    EXPECT_EQ(ReadAt(&file, boundary + 100, 300), content_.substr(boundary + 100, 300));
  }
  ASSERT_EQ(FatClose(error, &file), 0);

  const std::string other = PatternBytes(3 * kCluster, 4);
  ASSERT_EQ(FatOpen(error, &file, TestPartition(), "/other.bin", OpenReadWrite), 0);
  ASSERT_EQ(ReadAt(&file, 0, 3 * kCluster), other);
  fault_->FailWrite(1, true);
  const std::string more(512, 'x');
  error = 0;
  EXPECT_EQ(FatWrite(error, &file, reinterpret_cast<const uint8_t*>(more.data()), 512), 0);
  EXPECT_EQ(error, kFatIoError);
  fault_->Heal();
  EXPECT_EQ(ReadAt(&file, 3 * kCluster - 100, 100), other.substr(3 * kCluster - 100));
  ASSERT_EQ(FatClose(error, &file), 0);
  Unmount();

  std::string bytes;
  ASSERT_TRUE(image_->GetFile("/other.bin", &bytes));
  EXPECT_EQ(bytes, other);
  ToolResult check = image_->Check();
  EXPECT_EQ(check.status, 0) << check.output;
}

INSTANTIATE_TEST_SUITE_P(Types, FileSeek, ::testing::Values(12, 16, 32),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "FAT" + std::to_string(info.param);
                         });

}  // namespace
