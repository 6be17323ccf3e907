// SPDX-License-Identifier: GPL-3.0-or-later
// The container device's limits: the room it was given, and a device whose writes are
// forbidden.
#include <errno.h>
#include <gtest/gtest.h>

#include <cstring>

#include "tests/volume/container_fixture.h"
#include "volume/container_device.h"

namespace {

class DeviceLimitsTest : public UnlockedContainerFixture {
 protected:
  // A standard volume of 8 sectors behind a hidden one of 4; the device serves the hidden one.
  void SetUp() override {
    UnlockedContainerFixture::SetUp();
    outer_ = Image(8, 0x11);
    hidden_ = Image(4, 0x22);
    VolumeSource outer{.password = "o", .imageBytes = outer_};
    VolumeSource inner{.password = "h", .imageBytes = hidden_};
    BuildAndUnlock("limits.tc", outer, &inner, "h");
  }

  std::vector<uint8_t> outer_, hidden_;
};

// Sectors 4 and up of the hidden volume are the hidden header and the bytes after it.
TEST_F(DeviceLimitsTest, NothingPastTheRoomIsReadOrWritten) {
  ContainerDevice device(fd_, keys_->get(), 4, 4);
  uint8_t sectors[2 * 512] = {};
  struct Case {
    uint64_t first;
    uint64_t count;
  };
  // The last two wrap past 2^64 when added.
  for (const Case c : {Case{4, 1}, Case{3, 2}, Case{5, 1}, Case{0xFFFFFFFFu, 1},
                       Case{UINT64_MAX, 2}, Case{2, UINT64_MAX}}) {
    SCOPED_TRACE(::testing::Message() << "sectors " << c.first << " + " << c.count);
    EXPECT_EQ(device.Write(c.first, c.count, sectors), -ENOSPC);
    EXPECT_EQ(device.Read(c.first, c.count, sectors), -ENOSPC);
  }
  EXPECT_EQ(device.failedReads(), 6u);
  EXPECT_EQ(ReadAll(path_), file_) << "a refused transfer moves nothing, not even a part";
  EXPECT_EQ(device.Read(3, 1, sectors), 0);
  EXPECT_EQ(0, std::memcmp(sectors, hidden_.data() + 3 * 512, 512));
  EXPECT_EQ(device.Write(3, 1, sectors), 0);
  EXPECT_EQ(device.failedReads(), 6u);
}

TEST_F(DeviceLimitsTest, AfterForbidWritesNothingReachesTheFile) {
  ContainerDevice device(fd_, keys_->get(), 4, 4);
  device.ForbidWrites();
  uint8_t sector[512] = {};
  EXPECT_EQ(device.Write(0, 1, sector), -EROFS);
  EXPECT_EQ(device.Sync(), 0);
  EXPECT_EQ(device.Read(0, 1, sector), 0);
  EXPECT_EQ(0, std::memcmp(sector, hidden_.data(), 512));
  EXPECT_EQ(ReadAll(path_), file_);
}

}  // namespace
