// SPDX-License-Identifier: GPL-3.0-or-later
// The window on an exFAT container: the tree exfat-fuse wrote is listed and walked like FAT's,
// and the status bar shows the volume's figures.
#include <gtest/gtest.h>

#include "container/volume_image.h"
#include "tests/exfat/exfat_images.h"
#include "tests/ui/ui_fixture.h"

namespace {

using ExfatWindowTest = FrameTest;

TEST_F(ExfatWindowTest, ListsAndWalksTheTreeExfatFuseWrote) {
  ExfatImageFile image(32ull << 20, 4096, "WINDOW");
  ASSERT_TRUE(image.ok()) << image.error();
  std::string why;
  ASSERT_TRUE(image.Fill({{"/folder/", std::nullopt},
                          {"/folder/inner ébène.txt", std::string("inner")},
                          {"/top.txt", std::string("top")},
                          {"/日本語.txt", ExfatPattern(5000, 1)}},
                         &why))
      << why;
  const std::string path = ScratchPath("vl_exfat_window_") + ".tc";
  wxString error;
  ASSERT_TRUE(EncryptImageToContainer(image.path(), path, kTestPassword, EncryptOptions(), error))
      << error.utf8_string();
  RemoveWhenTestsEnd(path);
  Open(path);
  EXPECT_EQ(Items(),
            (std::vector<wxString>{"folder", "top.txt", wxString::FromUTF8("日本語.txt")}));
  EXPECT_TRUE(StatusField(1).StartsWith("Size: ")) << StatusField(1);
  EnterPath("/folder/");
  EXPECT_EQ(Items(), (std::vector<wxString>{"..", wxString::FromUTF8("inner ébène.txt")}));
}

}  // namespace
