// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/human_size.h"

#include <gtest/gtest.h>

namespace {

TEST(HumanSizeTest, UnitsAndBoundaries) {
  const struct {
    uint64_t bytes;
    const char* shown;
  } cases[] = {
      {0, "0 B"},
      {1, "1 B"},
      {1023, "1023 B"},
      {1024, "1.0 kB"},
      {1536, "1.5 kB"},
      {1048575, "1024.0 kB"},
      {1048576, "1.0 MB"},
      {3145728, "3.0 MB"},
      {4294967295ull, "4.0 GB"},
      {uint64_t(1) << 40, "1.0 TB"},
      {uint64_t(1) << 52, "4096.0 TB"},
  };
  for (const auto& c : cases) EXPECT_EQ(HumanReadableSize(c.bytes), c.shown) << c.bytes;
}

}  // namespace
