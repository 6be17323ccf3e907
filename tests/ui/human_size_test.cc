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
      {1024, "1.0 KiB"},
      {1536, "1.5 KiB"},
      {1048575, "1024.0 KiB"},
      {1048576, "1.0 MiB"},
      {3145728, "3.0 MiB"},
      {4294967295ull, "4.0 GiB"},
      {uint64_t(1) << 40, "1.0 TiB"},
      {uint64_t(1) << 52, "4096.0 TiB"},
  };
  for (const auto& c : cases) EXPECT_EQ(HumanReadableSize(c.bytes), c.shown) << c.bytes;
}

}  // namespace
