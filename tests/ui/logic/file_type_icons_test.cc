// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/file_type_icons.h"

#include <gtest/gtest.h>

namespace {

TEST(FileTypeIconsTest, IconNamesFollowTheIconNamingRules) {
  const struct {
    const char* type;
    const char* generic;
    std::vector<wxString> names;
  } cases[] = {
      {"image/png", "", {"image-png", "image-x-generic"}},
      {"application/zip",
       "package-x-generic",
       {"application-zip", "package-x-generic", "application-x-generic"}},
      {"text/plain", "", {"text-plain", "text-x-generic"}},
      {"", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(IconNamesForType(c.type, c.generic), c.names) << c.type;
}

}  // namespace
