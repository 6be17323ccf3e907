// SPDX-License-Identifier: GPL-3.0-or-later
// Handing a copy to the desktop's opener, through the launcher seam.
#include "temp/file_opener.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(FileOpenerTest, TheOpenerGetsTheAbsolutePathAsOneWord) {
  std::vector<std::vector<std::string>> calls;
  SetFileOpenerLauncher([&](const std::vector<std::string>& argv) -> long {
    calls.push_back(argv);
    return 42;
  });
  const std::string cwd = std::filesystem::current_path().string();
  EXPECT_EQ(StartFileOpener("/t/Vaultlens/~VL0VL~/my file.txt"), 42);
  EXPECT_EQ(StartFileOpener("-rf here"), 42);
  SetFileOpenerLauncher(nullptr);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"xdg-open", "/t/Vaultlens/~VL0VL~/my file.txt"}));
  // A relative path can never be taken for an option.
  EXPECT_EQ(calls[1], (std::vector<std::string>{"xdg-open", cwd + "/-rf here"}));
}

}  // namespace
