// SPDX-License-Identifier: GPL-3.0-or-later
// A FAT16 root folder holds a fixed number of entries: once they are used up, a new file or
// folder there is refused as a full root folder, not as a lack of space, while space is free.
#include <gtest/gtest.h>

#include "container/file_transfer.h"
#include "tests/ui/change_fixture.h"

namespace change_test {
namespace {

class RootFullTest : public FrameTest {};

TEST_F(RootFullTest, AFullRootFolderIsToldAsSuch) {
  FatImageFile image(16, 40960, 4);  // 20 MiB, mkfs.fat's 512 root entries
  ASSERT_TRUE(image.ok()) << image.error();
  Open(ContainerOf(image, "vl_root_full"));
  Container& container = *List()->container;
  // Short upper-case names take one entry each.
  int made = 0;
  while (made < 1000 && MakeFolder(container, wxString::Format("/D%03d", made).utf8_string())) {
    ++made;
  }
  // (512 entries; each folder takes its short entry and a long one.)
  EXPECT_GT(made, 200);
  EXPECT_LT(made, 512);
  const wxString refusal = container.errorText;
  EXPECT_TRUE(
      refusal.StartsWith(wxString::Format("Cannot add D%03d: the root folder is full.", made)))
      << refusal;

  // The window's import into the root says the same, while space is free.
  const fs::path host = dir.path() / "extra.txt";
  WriteBytes(host, "one more\n");
  std::vector<SeenMessage> boxes;
  VL_TEST_DIALOG(List()->ImportHostItems({wxString::FromUTF8(host.string())}, "/"),
                 RecordInto(&boxes));
  ASSERT_EQ(boxes.size(), 1u);
  const wxString shown = boxes[0].text + " " + boxes[0].extended;
  EXPECT_NE(shown.Find("the root folder is full"), wxNOT_FOUND) << shown;
  EXPECT_EQ(shown.Find("Not enough space"), wxNOT_FOUND) << shown;
  // A subfolder still takes it.
  EXPECT_TRUE(List()->ImportHostItems({wxString::FromUTF8(host.string())}, "/D000/"));
}

}  // namespace
}  // namespace change_test
