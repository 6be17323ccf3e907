// SPDX-License-Identifier: GPL-3.0-or-later
#include "volume/be_bytes.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Header fields are stored most significant byte first, whatever the host's byte order.
TEST(BigEndianBytes, FieldsOfEveryWidthRoundTripInStoredOrder) {
  const uint8_t stored[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  EXPECT_EQ(LoadBigEndian16(stored), 0x0123u);
  EXPECT_EQ(LoadBigEndian32(stored), 0x01234567u);
  EXPECT_EQ(LoadBigEndian64(stored), 0x0123456789ABCDEFull);
  EXPECT_EQ(LoadBigEndian(stored + 5, 3), 0xABCDEFull);

  const struct {
    size_t bytes;
    void (*store)(uint8_t*, uint64_t);
  } cases[] = {
      {2, [](uint8_t* p, uint64_t v) { StoreBigEndian16(p, static_cast<uint16_t>(v)); }},
      {4, [](uint8_t* p, uint64_t v) { StoreBigEndian32(p, static_cast<uint32_t>(v)); }},
      {8, [](uint8_t* p, uint64_t v) { StoreBigEndian64(p, v); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    uint8_t out[10];
    std::memset(out, 0xEE, sizeof out);
    c.store(out + 1, LoadBigEndian(stored, c.bytes));
    EXPECT_EQ(0, std::memcmp(out + 1, stored, c.bytes));
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(out[1 + c.bytes], 0xEE) << "a store writes its own bytes only";
  }
}

}  // namespace
