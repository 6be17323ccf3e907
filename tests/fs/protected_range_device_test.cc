// SPDX-License-Identifier: GPL-3.0-or-later
// The device below the library adapters: the protected range refuses writes and stops every
// later one, the volume's bound holds, and byte ranges that start or end inside a sector keep the
// rest of those sectors.
#include "fs/protected_range_device.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/test_bytes.h"
#include "volume/plain_device.h"

namespace {

// Sectors 0 to 63, or 32768 bytes.
constexpr uint64_t kSectors = 64;

std::vector<uint8_t> Image() {
  const std::string bytes = PatternBytes(kSectors * kSectorSize, 3);
  return {bytes.begin(), bytes.end()};
}

// A write covers `sector` to `sector + count - 1`; `result` is 0 or a negated errno value.
struct WriteCase {
  const char* name;
  uint64_t sector, count;
  int result;
};

// Protected: sectors 20..29.
const WriteCase kWrites[] = {
    {"before the range", 0, 20, 0},
    {"ending on its first sector", 15, 6, -EXDEV},
    {"on its last sector", 29, 1, -EXDEV},
    {"across it", 10, 30, -EXDEV},
    {"inside it", 22, 2, -EXDEV},
    {"just after it", 30, 4, 0},
    {"past the volume's end", 63, 2, -ENOSPC},
};

// A refusal is all or nothing: the write of sectors 15 to 20 touches the range only with its last
// sector, yet 15 to 19 must stay unchanged too. Running past the end (63 + 2 = 65 > 64) fails as
// well, but does not trip the device, so the next write still succeeds.
TEST(ProtectedRangeDevice, RefusesWritesIntoTheRangeAndEveryWriteAfterThat) {
  for (const WriteCase& c : kWrites) {
    SCOPED_TRACE(c.name);
    // A tripped device stays tripped, so each case starts with a new one.
    MemoryDevice inner(Image());
    const std::vector<uint8_t> before = inner.image();
    ProtectedRangeDevice device(&inner, kSectors);
    device.Protect(20, 29);
    std::vector<uint8_t> zeros(c.count * kSectorSize, 0);
    EXPECT_EQ(device.Write(c.sector, c.count, zeros.data()), c.result);
    EXPECT_EQ(device.tripped(), c.result == -EXDEV);
    if (c.result != 0) EXPECT_EQ(inner.image(), before) << "a refused write changed sectors";
    // After a refusal nothing is written anywhere, even far from the range.
    uint8_t sector[kSectorSize] = {};
    EXPECT_EQ(device.Write(1, 1, sector), c.result == -EXDEV ? -EROFS : 0);
    // Reads go on.
    EXPECT_EQ(device.Read(25, 1, sector), 0);
  }
}

TEST(ProtectedRangeDevice, ForbiddenWritesChangeNothing) {
  MemoryDevice inner(Image());
  const std::vector<uint8_t> before = inner.image();
  ProtectedRangeDevice device(&inner, kSectors);
  // Refuses writes from the start without counting as a trip, so tripped() still tells whether a
  // write ran into the range.
  device.ForbidWrites();
  uint8_t bytes[3] = {1, 2, 3};
  EXPECT_EQ(device.WriteBytes(700, 3, bytes), -EROFS);
  EXPECT_FALSE(device.tripped());
  EXPECT_EQ(inner.image(), before);
}

TEST(ProtectedRangeDevice, ReadsPastTheBoundFail) {
  MemoryDevice inner(Image());
  // The inner device has 64 sectors and could serve sector 32, so the refusal must come from the
  // bound given here.
  ProtectedRangeDevice device(&inner, 32);  // the volume ends before the image does
  uint8_t sector[kSectorSize];
  EXPECT_EQ(device.Read(31, 1, sector), 0);
  EXPECT_EQ(device.Read(32, 1, sector), -ENOSPC);
  // Starts inside the last valid sector but ends at 16372 + 20 = 16392, 8 bytes past the bound of
  // 16384.
  EXPECT_EQ(device.ReadBytes(31 * kSectorSize + 500, 20, sector), -ENOSPC);
}

struct ByteCase {
  const char* name;
  uint64_t offset;
  size_t length;
};

// The mixed case covers bytes 1000 to 3099: the last 24 bytes of sector 1, sectors 2 to 5 whole,
// and the first 28 bytes of sector 6.
const ByteCase kBytes[] = {
    {"inside one sector", 100, 7},
    {"across one sector end", 500, 30},
    {"whole sectors", 1024, 1024},
    {"partial, whole, partial", 1000, 2100},
    {"the last byte of a sector", 511, 1},
};

TEST(ProtectedRangeDevice, ByteRangesKeepTheRestOfTheirSectors) {
  for (const ByteCase& c : kBytes) {
    SCOPED_TRACE(c.name);
    MemoryDevice inner(Image());
    std::vector<uint8_t> expected = inner.image();
    ProtectedRangeDevice device(&inner, kSectors);
    const std::string fresh = PatternBytes(c.length, 77);
    // The expected image is the old one with just the written bytes replaced, so comparing it
    // whole also catches damage to the rest of a sector.
    std::copy(fresh.begin(), fresh.end(), expected.begin() + c.offset);
    ASSERT_EQ(device.WriteBytes(c.offset, c.length, fresh.data()), 0);
    EXPECT_EQ(inner.image(), expected);
    std::string back(c.length, '\0');
    ASSERT_EQ(device.ReadBytes(c.offset, c.length, back.data()), 0);
    EXPECT_EQ(back, fresh);
  }
}

TEST(ProtectedRangeDevice, APartialSectorWriteIntoTheRangeIsRefused) {
  MemoryDevice inner(Image());
  const std::vector<uint8_t> before = inner.image();
  ProtectedRangeDevice device(&inner, kSectors);
  // Bounds are inclusive, so this protects one sector.
  device.Protect(8, 8);
  uint8_t byte = 0;
  // Byte 4095 is the last of sector 7; byte 4096 the first of sector 8.
  EXPECT_EQ(device.WriteBytes(4095, 1, &byte), 0);
  EXPECT_EQ(device.WriteBytes(4096, 1, &byte), -EXDEV);
  // Compares sector 8 alone, because the permitted write has changed a byte of sector 7.
  EXPECT_EQ(std::vector<uint8_t>(inner.image().begin() + 4096, inner.image().begin() + 4608),
            std::vector<uint8_t>(before.begin() + 4096, before.begin() + 4608));
}

}  // namespace
