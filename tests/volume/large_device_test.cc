// SPDX-License-Identifier: GPL-3.0-or-later
// Devices of more than 2^32 sectors (2 TiB): their last sectors lie at 512 x the full 64-bit
// sector number in the host file, not at a number cut to 32 bits. The files are sparse, so the
// tests write a few KiB of a 2 TiB file.
#include <errno.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/host_file.h"
#include "tests/volume/container_fixture.h"
#include "volume/container_device.h"
#include "volume/lrw_transform.h"
#include "volume/plain_device.h"

namespace {

// A sector number past 2^32 and what it wraps to in 32 bits.
constexpr uint64_t kFarSector = (uint64_t{1} << 32) + 5;
constexpr uint64_t kWrapped = 5;

class LargeDeviceTest : public UnlockedContainerFixture {
 protected:
  // Grows the file at fd to `bytes` without allocating the gap.
  static void GrowSparse(int fd, uint64_t bytes) {
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(bytes)), 0);
  }
  static std::vector<uint8_t> HostBytes(int fd, uint64_t position, size_t length) {
    std::vector<uint8_t> bytes(length);
    EXPECT_TRUE(ReadAt(fd, position, bytes.data(), length));
    return bytes;
  }
};

TEST_F(LargeDeviceTest, PlainFileDeviceReachesSectorsPast32Bits) {
  const std::string path = PathFor("large.img");
  { std::ofstream create(path, std::ios::binary); }
  PlainFileDevice device(path);
  ASSERT_TRUE(device.ok());
  const int fd = OpenContainerFile(path);
  ASSERT_GE(fd, 0);
  GrowSparse(fd, (kFarSector + 3) * kSectorSize);

  const std::vector<uint8_t> data = Image(2, 0x3C);
  ASSERT_EQ(WriteSectors(&device, kFarSector, 2, data.data()), 0);
  EXPECT_EQ(HostBytes(fd, kFarSector * kSectorSize, data.size()), data);
  EXPECT_EQ(HostBytes(fd, kWrapped * kSectorSize, data.size()),
            std::vector<uint8_t>(data.size(), 0))
      << "the write landed at the sector number cut to 32 bits";

  std::vector<uint8_t> back(data.size());
  ASSERT_EQ(ReadSectors(&device, kFarSector, 2, back.data()), 0);
  EXPECT_EQ(back, data);
  EXPECT_EQ(ReadSectors(&device, kFarSector + 2, 2, back.data()), -EIO) << "past the end";
  CloseFile(fd);
}

// Standard volume (AES, 16-byte blocks): sector s lies at 512 + 512 s, its first LRW block
// index is 32 s + 1.
TEST_F(LargeDeviceTest, ContainerDeviceReachesSectorsPast32Bits) {
  const std::vector<uint8_t> image = Image(8, 0x5A);
  VolumeSource outer{.password = "o", .chainId = 0, .imageBytes = image};
  BuildAndUnlock("large.tc", outer, nullptr, "o");
  CryptoContext* context = keys_->get();
  const uint64_t position = context->dataOffset + kFarSector * kSectorSize;
  GrowSparse(fd_, position + 4 * kSectorSize);
  ContainerDevice device(fd_, context);

  const std::vector<uint8_t> data = Image(2, 0xC3);
  ASSERT_EQ(WriteSectors(&device, kFarSector, 2, data.data()), 0);
  std::vector<uint8_t> host = HostBytes(fd_, position, data.size());
  std::vector<uint8_t> plain(data.size());
  ASSERT_TRUE(LrwTransform(context, kDecrypt, host.data(), plain.data(), plain.size(),
                           kFarSector * 32 + 1));
  EXPECT_EQ(plain, data);
  const uint64_t wrapped = context->dataOffset + kWrapped * kSectorSize;
  EXPECT_EQ(
      HostBytes(fd_, wrapped, 2 * kSectorSize),
      std::vector<uint8_t>(file_.begin() + wrapped, file_.begin() + wrapped + 2 * kSectorSize))
      << "the sectors at the number cut to 32 bits changed";

  std::vector<uint8_t> back(data.size());
  ASSERT_EQ(ReadSectors(&device, kFarSector, 2, back.data()), 0);
  EXPECT_EQ(back, data);
}

}  // namespace
