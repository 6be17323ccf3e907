// SPDX-License-Identifier: GPL-3.0-or-later
// The reasons shown for failed engine operations: engine codes whose own text means nothing to a
// reader say what went wrong.
#include "container/engine_error.h"

#include <gtest/gtest.h>

#include "fat/fat_error.h"
#include "fs/fat_file_system.h"

namespace {

TEST(EngineErrorText, SaysWhatTheCodeMeans) {
  Container container;  // no device: no host failure recorded
  const struct {
    int error;
    const char* text;
  } cases[] = {
      {kFatTooLarge, "the file would be too large for FAT (4 GB less one byte at most)"},
      {kFatNoSpace, "Not enough space to add new"},
      {kFatBadName, "Invalid file name"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(EngineErrorText(container, FatStatus(c.error)), c.text) << c.error;
}

}  // namespace
