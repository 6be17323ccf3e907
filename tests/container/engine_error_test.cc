// SPDX-License-Identifier: GPL-3.0-or-later
// The reasons shown for failed engine operations: engine codes whose own text means nothing to a
// reader say what went wrong.
#include "container/engine_error.h"

#include <gtest/gtest.h>

namespace {

TEST(EngineErrorText, SaysWhatTheCodeMeans) {
  Container container;  // no device: no host failure recorded
  const struct {
    FatError error;
    const char* text;
  } cases[] = {
      {kFatTooLarge, "the file would be too large for FAT (4 GB less one byte at most)"},
      {kFatNoSpace, "Not enough space to add new"},
      {kFatBadName, "Invalid file name"},
  };
  for (const auto& c : cases) EXPECT_EQ(EngineErrorText(container, c.error), c.text) << c.error;
}

}  // namespace
