// SPDX-License-Identifier: GPL-3.0-or-later
#include "volume/container_device.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstring>

#include "platform/host_file.h"
#include "tests/volume/container_fixture.h"
#include "volume/lrw_transform.h"
#include "volume/volume_header.h"

namespace {

class ContainerDeviceTest : public UnlockedContainerFixture {
 protected:
  // Builds and unlocks a container of an 8-sector outer volume (and a 4-sector hidden one).
  void Unlock(int chain, bool hidden) {
    outerImage_ = Image(8, 0x5A);
    hiddenImage_ = Image(4, 0xA5);
    VolumeSource outer{.password = "o", .chainId = hidden ? 0 : chain, .imageBytes = outerImage_};
    VolumeSource inner{.password = "h", .chainId = chain, .imageBytes = hiddenImage_};
    BuildAndUnlock("d.tc", outer, hidden ? &inner : nullptr, hidden ? "h" : "o");
  }

  std::vector<uint8_t> outerImage_, hiddenImage_;
};

struct PositionCase {
  const char* name;
  int chain;
  bool hidden;
  uint64_t blocksPerSector;  // 512 / B
};

const PositionCase kPositionCases[] = {
    {"standard_aes", 0, false, 32},
    {"standard_blowfish", 1, false, 64},
    {"hidden_serpent_twofish", 10, true, 32},
    {"hidden_cast5", 2, true, 64},
};

class SectorPositionTest : public ContainerDeviceTest,
                           public ::testing::WithParamInterface<PositionCase> {};

// Sector s lies at 512 + 512 s (standard) or S - H - 1536 + 512 s (hidden) and its first block
// has index 32 s + 1 (16-byte blocks) or 64 s + 1 (8-byte blocks).
TEST_P(SectorPositionTest, SectorsLieWhereTheFormatPutsThem) {
  const PositionCase& c = GetParam();
  Unlock(c.chain, c.hidden);
  const std::vector<uint8_t>& image = c.hidden ? hiddenImage_ : outerImage_;
  const uint64_t base = c.hidden ? file_.size() - image.size() - 1536 : 512;
  CryptoContext* context = keys_->get();
  ContainerDevice device(fd_, context);
  for (uint32_t s : {0u, 1u, 3u}) {
    SCOPED_TRACE("sector " + std::to_string(s));
    uint8_t expected[512];
    LrwTransform(context, kDecrypt, file_.data() + base + 512 * s, expected, 512,
                 c.blocksPerSector * s + 1);
    EXPECT_EQ(0, std::memcmp(expected, image.data() + 512 * s, 512));
    uint8_t sector[512];
    ASSERT_EQ(ReadSectors(&device, s, 1, sector), 0);
    EXPECT_EQ(0, std::memcmp(sector, expected, 512));
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, SectorPositionTest, ::testing::ValuesIn(kPositionCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ContainerDeviceTest, MultiSectorCallsEqualSingleCalls) {
  Unlock(7, false);
  ContainerDevice device(fd_, keys_->get());
  std::vector<uint8_t> two(1024), one(1024);
  ASSERT_EQ(ReadSectors(&device, 2, 2, two.data()), 0);
  ASSERT_EQ(ReadSectors(&device, 2, 1, one.data()), 0);
  ASSERT_EQ(ReadSectors(&device, 3, 1, one.data() + 512), 0);
  EXPECT_EQ(two, one);
  EXPECT_EQ(0, std::memcmp(two.data(), outerImage_.data() + 1024, 1024));
}

// Runs longer than the scratch area go in several chunks and still match sector by sector.
TEST_F(ContainerDeviceTest, LongRunsCrossChunkBoundaries) {
  Unlock(1, false);
  ContainerDevice device(fd_, keys_->get());
  const uint32_t count = ContainerDevice::kChunkSectors * 2 + 3;
  std::vector<uint8_t> data(size_t{count} * 512);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + i / 512);
  const std::vector<uint8_t> original = data;
  ASSERT_EQ(WriteSectors(&device, 5, count, data.data()), 0);
  EXPECT_EQ(data, original) << "the caller's buffer is not scratch";
  std::vector<uint8_t> back(data.size());
  ASSERT_EQ(ReadSectors(&device, 5, count, back.data()), 0);
  EXPECT_EQ(back, original);
  uint8_t sector[512];
  ASSERT_EQ(ReadSectors(&device, 5 + ContainerDevice::kChunkSectors, 1, sector), 0);
  EXPECT_EQ(
      0, std::memcmp(sector, original.data() + size_t{ContainerDevice::kChunkSectors} * 512, 512));
}

// A long transfer goes in two halves at once, the second on a worker thread with a twin of the
// keys: for every chain, the file then holds exactly what the transform makes of each sector
// with the volume's own context, and a long read gives the plaintext back.
TEST_F(ContainerDeviceTest, SplitRunsMatchTheTransformForEveryChain) {
  const uint32_t count = ContainerDevice::kSplitSectors + ContainerDevice::kChunkSectors + 5;
  const uint32_t first = 3;
  for (int chain = 0; chain < kChainCount; ++chain) {
    SCOPED_TRACE(kCipherChains[chain].name);
    std::filesystem::remove(PathFor("d.tc"));
    CloseFile(fd_);
    Unlock(chain, false);
    CryptoContext* context = keys_->get();
    std::vector<uint8_t> data(size_t{count} * 512);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + chain + i / 509);
    {
      ContainerDevice device(fd_, context);
      ASSERT_EQ(WriteSectors(&device, first, count, data.data()), 0);
      std::vector<uint8_t> back(data.size());
      ASSERT_EQ(ReadSectors(&device, first, count, back.data()), 0);
      EXPECT_TRUE(back == data);
    }
    const std::vector<uint8_t> file = ReadAll(path_);
    ASSERT_GE(file.size(), 512 + size_t{first + count} * 512);
    const uint64_t blocksPerSector = 512 / static_cast<uint64_t>(context->blockSize);
    for (uint32_t s = 0; s < count; ++s) {
      uint8_t plain[512];
      LrwTransform(context, kDecrypt, file.data() + 512 + size_t{first + s} * 512, plain, 512,
                   blocksPerSector * (first + s) + 1);
      ASSERT_EQ(0, std::memcmp(plain, data.data() + size_t{s} * 512, 512)) << "sector " << s;
    }
  }
}

TEST_F(ContainerDeviceTest, WriteChangesOnlyItsSectorForEveryChain) {
  for (int chain = 0; chain < kChainCount; ++chain) {
    SCOPED_TRACE(kCipherChains[chain].name);
    std::filesystem::remove(PathFor("d.tc"));
    CloseFile(fd_);
    Unlock(chain, false);
    ContainerDevice device(fd_, keys_->get());
    std::vector<uint8_t> plain(512, static_cast<uint8_t>(chain + 1));
    ASSERT_EQ(WriteSectors(&device, 4, 1, plain.data()), 0);
    ASSERT_EQ(SyncSectors(&device), 0);
    std::vector<uint8_t> after = ReadAll(path_);
    ASSERT_EQ(after.size(), file_.size());
    for (size_t i = 0; i < after.size(); ++i) {
      if (i < 512 + 4 * 512 || i >= 512 + 5 * 512) ASSERT_EQ(after[i], file_[i]) << "byte " << i;
    }
    std::vector<uint8_t> back(512 * 3);
    ASSERT_EQ(ReadSectors(&device, 3, 3, back.data()), 0);
    EXPECT_EQ(0, std::memcmp(back.data(), outerImage_.data() + 3 * 512, 512));
    EXPECT_EQ(0, std::memcmp(back.data() + 512, plain.data(), 512));
    EXPECT_EQ(0, std::memcmp(back.data() + 1024, outerImage_.data() + 5 * 512, 512));
  }
}

TEST_F(ContainerDeviceTest, CountZeroTransfersNothing) {
  Unlock(0, false);
  ContainerDevice device(fd_, keys_->get());
  uint8_t buffer[512];
  std::memset(buffer, 0xCC, sizeof buffer);
  EXPECT_EQ(device.Read(0, 0, buffer), 0);
  EXPECT_EQ(device.Write(0, 0, buffer), 0);
  EXPECT_EQ(ReadSectors(&device, 0, 0, buffer), 0);
  for (uint8_t b : buffer) ASSERT_EQ(b, 0xCC);
  EXPECT_EQ(ReadAll(path_), file_);
}

// A data area off the 512-byte grid can be neither read nor written; nor can a volume without
// keys (no context, or one that was never keyed).
TEST_F(ContainerDeviceTest, RefusedTransfersFailAndChangeNothing) {
  Unlock(0, true);
  ContainerDevice device(fd_, keys_->get());
  uint8_t buffer[512] = {};
  keys_->get()->dataOffset += 1;
  EXPECT_EQ(ReadSectors(&device, 0, 1, buffer), -EIO);
  EXPECT_EQ(WriteSectors(&device, 0, 1, buffer), -EIO);
  keys_->get()->dataOffset = ~uint64_t{0} - 511;  // wrapped size arithmetic
  EXPECT_EQ(ReadSectors(&device, 0, 1, buffer), -EIO);
  EXPECT_EQ(WriteSectors(&device, 0, 1, buffer), -EIO);
  CryptoContextHolder unkeyed;
  unkeyed->dataOffset = 512;
  for (CryptoContext* context : {static_cast<CryptoContext*>(nullptr), unkeyed.get()}) {
    ContainerDevice locked(fd_, context);
    EXPECT_EQ(ReadSectors(&locked, 0, 1, buffer), -EIO);
    EXPECT_EQ(WriteSectors(&locked, 0, 1, buffer), -EIO);
  }
  EXPECT_EQ(ReadAll(path_), file_);
}

// A cipher failure fails the transfer: a read hands out no bytes of the failing run (zeros, not
// ciphertext or half-deciphered data) and a write leaves the container file as it was.
TEST_F(ContainerDeviceTest, ACipherFailureFailsTheTransfer) {
  Unlock(10, false);  // Serpent-Twofish
  ContainerDevice device(fd_, keys_->get());
  std::vector<uint8_t> buffer(8 * 512, 0xCC);
  int& cipher = keys_->get()->cipherState[1].cipher;
  const int kept = cipher;
  cipher = -1;
  EXPECT_EQ(ReadSectors(&device, 0, 8, buffer.data()), -EIO);
  EXPECT_EQ(buffer, std::vector<uint8_t>(buffer.size(), 0));
  std::vector<uint8_t> changed(8 * 512, 0x3C);
  EXPECT_EQ(WriteSectors(&device, 0, 8, changed.data()), -EIO);
  cipher = kept;
  EXPECT_EQ(ReadAll(path_), file_);
  ASSERT_EQ(ReadSectors(&device, 0, 8, buffer.data()), 0);
  EXPECT_EQ(buffer, outerImage_);
}

// A read running past the end of the file fails, with the whole sectors before the end delivered.
TEST_F(ContainerDeviceTest, ReadPastEndDeliversTheSectorsBefore) {
  Unlock(0, false);
  ContainerDevice device(fd_, keys_->get());
  const uint32_t lastWhole = static_cast<uint32_t>((file_.size() - 512) / 512) - 1;
  std::vector<uint8_t> buffer(3 * 512, 0xCC), single(512);
  ASSERT_EQ(ReadSectors(&device, lastWhole, 1, single.data()), 0);
  EXPECT_EQ(ReadSectors(&device, lastWhole, 3, buffer.data()), -EIO) << "the end of the file";
  EXPECT_EQ(0, std::memcmp(buffer.data(), single.data(), 512));
  for (size_t i = 512; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xCC) << i;
}

// A file that refuses a transfer: the host's errno is the result, and the same errno is the
// host failure the device hands over once.
TEST_F(ContainerDeviceTest, TheHostsRefusalIsTheResult) {
  Unlock(0, false);
  const int readOnly = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(readOnly, 0);
  ContainerDevice device(readOnly, keys_->get());
  uint8_t buffer[512] = {};
  EXPECT_EQ(WriteSectors(&device, 0, 1, buffer), -EBADF);
  const SectorDevice::HostFailure failure = device.TakeHostFailure();
  EXPECT_EQ(failure.error, EBADF);
  EXPECT_TRUE(failure.writing);
  EXPECT_EQ(device.TakeHostFailure().error, 0);
  EXPECT_EQ(ReadSectors(&device, 0, 1, buffer), 0);
  CloseFile(readOnly);
  EXPECT_EQ(ReadAll(path_), file_);
}

// Two volumes unlocked at once, with different passwords, chains and block sizes (one of them
// hidden), each through its own device: interleaved reads and writes each see their own
// plaintext, and a write to one leaves the other file as it was.
TEST_F(ContainerDeviceTest, TwoUnlockedVolumesWorkSideBySide) {
  const std::vector<uint8_t> firstImage = Image(6, 0x3C), outerImage = Image(8, 0x4D);
  const std::vector<uint8_t> secondImage = Image(5, 0xC3);
  const std::string firstPath =
      Build("first.tc", {.password = "first", .chainId = 1, .imageBytes = firstImage});
  const VolumeSource hidden{.password = "second", .chainId = 7, .imageBytes = secondImage};
  const std::string secondPath =
      Build("second.tc", {.password = "outer", .chainId = 4, .imageBytes = outerImage}, &hidden);
  const std::vector<uint8_t> secondFile = ReadAll(secondPath);
  std::vector<uint8_t> decrypted(448);
  auto firstKeys =
      DecryptVolumeHeader(RawHeaders(ReadAll(firstPath)).data(), decrypted.data(), "first", 5);
  auto secondKeys =
      DecryptVolumeHeader(RawHeaders(secondFile).data(), decrypted.data(), "second", 6);
  ASSERT_NE(firstKeys, nullptr);
  ASSERT_NE(secondKeys, nullptr);
  ASSERT_TRUE(HiddenDataOffset(secondFile.size(), secondKeys->get()->dataOffset,
                               &secondKeys->get()->dataOffset));
  const int firstFd = OpenContainerFile(firstPath);
  const int secondFd = OpenContainerFile(secondPath);
  ASSERT_GE(firstFd, 0);
  ASSERT_GE(secondFd, 0);
  {
    ContainerDevice first(firstFd, firstKeys->get());
    ContainerDevice second(secondFd, secondKeys->get());
    std::vector<uint8_t> a(512), b(512);
    for (uint32_t s : {0u, 4u, 2u}) {
      SCOPED_TRACE("sector " + std::to_string(s));
      ASSERT_EQ(ReadSectors(&first, s, 1, a.data()), 0);
      ASSERT_EQ(ReadSectors(&second, s, 1, b.data()), 0);
      EXPECT_EQ(0, std::memcmp(a.data(), firstImage.data() + 512 * s, 512));
      EXPECT_EQ(0, std::memcmp(b.data(), secondImage.data() + 512 * s, 512));
    }
    const std::vector<uint8_t> written(512, 0xE7);
    ASSERT_EQ(WriteSectors(&first, 3, 1, written.data()), 0);
    ASSERT_EQ(ReadSectors(&second, 3, 1, b.data()), 0);
    EXPECT_EQ(0, std::memcmp(b.data(), secondImage.data() + 3 * 512, 512));
    ASSERT_EQ(ReadSectors(&first, 3, 1, a.data()), 0);
    EXPECT_EQ(a, written);
  }
  CloseFile(firstFd);
  CloseFile(secondFd);
  EXPECT_EQ(ReadAll(secondPath), secondFile);
}

}  // namespace
