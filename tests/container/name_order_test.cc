// SPDX-License-Identifier: GPL-3.0-or-later
#include "container/name_order.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(NameOrder, FollowsUtf16CodeUnits) {
  // "." and ".." before letters, upper case before lower case, and characters from U+E000 after
  // those beyond U+FFFF (their surrogates sort lower), which plain UTF-8 byte order gets wrong.
  FolderSet names = {"alpha",
                     "Zeta",
                     "..",
                     ".",
                     "\xEE\x80\x80",      // U+E000
                     "\xF0\x9F\x98\x80",  // U+1F600
                     "a",
                     "ab"};
  std::vector<std::string> order(names.begin(), names.end());
  EXPECT_EQ(order, (std::vector<std::string>{".", "..", "Zeta", "a", "ab", "alpha",
                                             "\xF0\x9F\x98\x80", "\xEE\x80\x80"}));
}

}  // namespace
