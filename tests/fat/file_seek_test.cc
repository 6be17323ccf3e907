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

// Once a handle has followed its chain, a seek anywhere costs no walk from the first cluster:
// each sector read or written at a random place is one device transfer, however far along the
// file it lies and however far back the handle moved. The chain spans more table sectors than
// the cache holds pages, so any walk would show as table reads.
TEST_P(FileSeek, SeeksAnywhereCostOneTransfer) {
  MountWithFaults();
  const uint32_t clusters = 3000;
  const std::string content = PatternBytes(clusters * kCluster, 11);
  const uint32_t size = static_cast<uint32_t>(content.size());
  FatError error = 0;
  FatFile file;
  ASSERT_EQ(FatOpen(error, &file, TestPartition(), "/big.bin", OpenWrite | OpenCreate), 0);
  WriteAt(&file, 0, content);
  ASSERT_EQ(FatClose(error, &file), 0);
  const uint32_t positions[] = {size - 512,       0,     size / 2,        512 * 7,
                                size - kCluster, 2048, size / 3 & ~511u, size - 1024};
  std::string model = content;
  ASSERT_EQ(FatOpen(error, &file, TestPartition(), "/big.bin", OpenReadWrite), 0);
  ASSERT_EQ(ReadAt(&file, 0, size), content);  // the first read follows the chain once
  for (uint32_t position : positions) {
    SCOPED_TRACE(position);
    fault_->ResetCounters();
    EXPECT_EQ(ReadAt(&file, position, 512), content.substr(position, 512));
    EXPECT_EQ(fault_->reads(), 1u);
    const std::string bytes = PatternBytes(512, position);
    fault_->ResetCounters();
    WriteAt(&file, position, bytes);
    EXPECT_EQ(fault_->reads(), 0u);
    EXPECT_EQ(fault_->writes(), 1u);
    model.replace(position, 512, bytes);
  }
  ASSERT_EQ(FatClose(error, &file), 0);
  Unmount();

  std::string bytes;
  ASSERT_TRUE(image_->GetFile("/big.bin", &bytes));
  EXPECT_TRUE(bytes == model);
  ToolResult check = image_->Check();
  EXPECT_EQ(check.status, 0) << check.output;
}

// A chain of many short runs (two files written a cluster or two at a time in turn), read,
// written and resized at positions from a fixed pseudo-random sequence through one replacing
// handle: every read matches a model of the file, and mtools reads the model back after the close.
TEST_P(FileSeek, FragmentedChainAtRandomPositions) {
  FatError error = 0;
  FatFile file;
  FatFile other;
  ASSERT_EQ(FatOpen(error, &file, TestPartition(), "/frag.bin", OpenReadWrite | OpenCreate | OpenReplace), 0);
  ASSERT_EQ(FatOpen(error, &other, TestPartition(), "/between.bin", OpenWrite | OpenCreate | OpenReplace), 0);
  std::string model;
  for (uint32_t i = 0; i < 12; ++i) {
    const std::string piece = PatternBytes((i % 2 + 1) * kCluster, 20 + i);
    WriteAt(&file, static_cast<uint32_t>(model.size()), piece);
    model += piece;
    WriteAt(&other, i * kCluster, PatternBytes(kCluster, 40 + i));
  }
  ASSERT_GT(file.runs.size(), 10u);
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % below;
  };
  for (int step = 0; step < 400; ++step) {
    SCOPED_TRACE(step);
    const uint32_t size = static_cast<uint32_t>(model.size());
    const uint32_t position = next(size + kCluster);
    const uint32_t length = 1 + next(3 * kCluster);
    switch (next(5)) {
      case 0: {  // resize, mostly within a few clusters of today's size
        const uint32_t to = next(size + 2 * kCluster + 1);
        ASSERT_EQ(FatSetSize(error, &file, to), 0);
        model.resize(to, '\0');
        break;
      }
      case 1:
      case 2: {
        const std::string bytes = PatternBytes(length, static_cast<uint32_t>(step));
        WriteAt(&file, position, bytes);
        if (model.size() < position) model.resize(position, '\0');
        model.replace(position, std::min<size_t>(bytes.size(), model.size() - position), bytes);
        break;
      }
      default: {
        const std::string expected = position >= size ? std::string() : model.substr(position, length);
        ASSERT_EQ(ReadAt(&file, position, length), expected);
      }
    }
    ASSERT_EQ(file.size, model.size());
  }
  ASSERT_EQ(FatClose(error, &file), 0);
  ASSERT_EQ(FatClose(error, &other), 0);
  Unmount();

  std::string bytes;
  ASSERT_TRUE(image_->GetFile("/frag.bin", &bytes));
  EXPECT_TRUE(bytes == model);
  ToolResult check = image_->Check();
  EXPECT_EQ(check.status, 0) << check.output;
}

INSTANTIATE_TEST_SUITE_P(Types, FileSeek, ::testing::Values(12, 16, 32),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "FAT" + std::to_string(info.param);
                         });

}  // namespace
