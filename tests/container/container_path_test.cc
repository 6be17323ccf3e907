// SPDX-License-Identifier: GPL-3.0-or-later
// The path text helpers: trailing slashes go or become exactly one, and the root stays itself.
#include "container/container_path.h"

#include <gtest/gtest.h>

namespace {

TEST(ContainerPathTest, TrailingSlashes) {
  const struct {
    const char* path;
    const char* without;
    const char* asFolder;
  } cases[] = {
      {"", "", "/"},        {"/", "/", "/"},
      {"///", "/", "/"},    {"/a", "/a", "/a/"},
      {"/a/", "/a", "/a/"}, {"/a/b//", "/a/b", "/a/b/"},
      {"a", "a", "a/"},     {"/a//b", "/a//b", "/a//b/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(WithoutTrailingSlashes(c.path), c.without);
    EXPECT_EQ(AsFolderPath(c.path), c.asFolder);
  }
}

}  // namespace
