// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "container/file_transfer.h"
#include "tests/ui/ui_fixture.h"
#include "ui/ids.h"

namespace {

class ListingTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    Open(ListingContainer());
  }
  int ImageOf(long item) const {
    wxListItem info;
    info.SetId(item);
    info.SetMask(wxLIST_MASK_IMAGE);
    List()->GetItem(info);
    return info.GetImage();
  }
  long IndexOf(const wxString& name) const {
    const std::vector<wxString> items = Items();
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i] == name) return long(i);
    }
    return -1;
  }
};

TEST_F(ListingTest, FoldersFirstThenFilesEachInNaturalCaseInsensitiveOrder) {
  EnterPath("/order");
  EXPECT_EQ(Items(), (std::vector<wxString>{"..", "alpha", "Zeta", "A.txt", "b.txt"}));
  for (long i = 0; i < 3; ++i) EXPECT_EQ(ImageOf(i), kFolderImage) << i;
  for (long i = 3; i < 5; ++i) EXPECT_NE(ImageOf(i), kFolderImage) << i;
}

TEST_F(ListingTest, DotDotOnlyInSubfoldersAndDotNever) {
  EXPECT_EQ(IndexOf("."), -1);
  EXPECT_EQ(IndexOf(".."), -1);
  Activate(IndexOf("order"));
  EXPECT_EQ(frame->pathField->GetValue(), "/order/");
  Activate(IndexOf("Zeta"));
  EXPECT_EQ(frame->pathField->GetValue(), "/order/Zeta/");
  EXPECT_EQ(Items(), (std::vector<wxString>{".."}));
  // The volume's "." entry is still known as a folder, only not listed.
  EXPECT_EQ(List()->folderNames.count("."), 1u);
  Activate(IndexOf(".."));
  EXPECT_EQ(frame->pathField->GetValue(), "/order/");
  EXPECT_EQ(List()->CurrentPath(), "/order/");
  Activate(IndexOf(".."));
  EXPECT_EQ(frame->pathField->GetValue(), "/");
  EXPECT_EQ(Items(), (std::vector<wxString>{"colours", "docs", "order"}));
  // Activating a file leaves the folder as it is.
  EnterPath("/order");
  Activate(IndexOf("A.txt"));
  EXPECT_EQ(frame->pathField->GetValue(), "/order/");
}

TEST_F(ListingTest, PathWithAndWithoutTrailingSlashShowTheSameFolder) {
  EnterPath("/docs/old");
  const std::vector<wxString> without = Items();
  const wxString sizeWithout = List()->GetItemText(IndexOf("notes.txt"), 1);
  EXPECT_EQ(frame->pathField->GetValue(), "/docs/old/");
  EnterPath("/");
  EnterPath("/docs/old/");
  EXPECT_EQ(Items(), without);
  EXPECT_EQ(List()->GetItemText(IndexOf("notes.txt"), 1), sizeWithout);
  EXPECT_EQ(without, (std::vector<wxString>{"..", "notes.txt"}));
  EXPECT_EQ(frame->pathField->GetValue(), "/docs/old/");
  EnterPath("");
  EXPECT_EQ(frame->pathField->GetValue(), "/");
}

TEST_F(ListingTest, MissingPathShowsCannotFindAndKeepsTheFolder) {
  EnterPath("/docs");
  const std::vector<wxString> before = Items();
  SeenMessage seen;
  VL_TEST_DIALOG(EnterPath("/docs/nothing"), RecordMessage(&seen));
  EXPECT_EQ(seen.text, "Cannot find '/docs/nothing'. Make sure the path is correct.");
  EXPECT_EQ(seen.caption, "Vaultlens");
  EXPECT_TRUE(seen.style & wxICON_ERROR);
  EXPECT_EQ(Items(), before);
  EXPECT_EQ(frame->pathField->GetValue(), "/docs/nothing");  // the typed text stays
  EXPECT_EQ(List()->CurrentPath(), "/docs/");
  // A file is not a folder either.
  VL_TEST_DIALOG(EnterPath("/docs/k1023.bin"), RecordMessage(&seen));
  EXPECT_EQ(seen.text, "Cannot find '/docs/k1023.bin'. Make sure the path is correct.");
  // Navigation goes on from the folder still shown.
  Activate(IndexOf("old"));
  EXPECT_EQ(frame->pathField->GetValue(), "/docs/old/");
}

TEST_F(ListingTest, HumanReadableSizes) {
  EnterPath("/docs");
  ASSERT_EQ(List()->GetColumnCount(), 3);
  const struct {
    const char* name;
    const char* size;
  } cases[] = {{"empty.log", "0 B"},
               {"k1023.bin", "1023 B"},
               {"k1536.dat", "1.5 KiB"},
               {"k1024.exe", "1.0 KiB"},
               {"big.gz", "3.0 MiB"}};
  for (const auto& c : cases) {
    const long item = IndexOf(c.name);
    ASSERT_GE(item, 0) << c.name;
    EXPECT_EQ(List()->GetItemText(item, 1), c.size) << c.name;
  }
  EXPECT_EQ(List()->GetItemText(IndexOf("old"), 1), "");
}

TEST_F(ListingTest, ViewFileSizeTogglesTheColumn) {
  EnterPath("/docs");
  EXPECT_TRUE(frame->optionMenu->IsChecked(kViewFileSizeId));
  MenuCheck(kViewFileSizeId, false);
  EXPECT_FALSE(frame->showSizes);
  EXPECT_EQ(List()->GetColumnCount(), 2);         // Name and Modified
  EXPECT_EQ(List()->fileSizes.at("big.gz"), 0u);  // not read without the column
  EXPECT_EQ(frame->pathField->GetValue(), "/docs/");
  MenuCheck(kViewFileSizeId, true);
  EXPECT_EQ(List()->GetColumnCount(), 3);
  EXPECT_EQ(List()->GetItemText(IndexOf("big.gz"), 1), "3.0 MiB");
}

TEST_F(ListingTest, F5ReadsTheFolderAgain) {
  const std::string copy = CopyOfListingContainer();
  Open(copy);
  EnterPath("/docs");
  ASSERT_TRUE(MakeFolder(*List()->container, "/docs/fresh"));
  EXPECT_EQ(IndexOf("fresh"), -1);
  PressKey(WXK_F5);
  EXPECT_GE(IndexOf("fresh"), 0);
  EXPECT_EQ(frame->pathField->GetValue(), "/docs/");
}

TEST_F(ListingTest, FileColoursFromTheDefaultTable) {
  EnterPath("/colours");
  const wxColour plain = List()->GetTextColour();
  auto colourOf = [&](const char* name) {
    const wxColour colour = List()->GetItemTextColour(IndexOf(name));
    return colour.IsOk() ? colour : plain;
  };
  EXPECT_EQ(colourOf("report.txt"), wxColour(0, 128, 128));
  EXPECT_EQ(colourOf("setup.exe"), wxColour(0, 128, 0));
  EXPECT_EQ(colourOf("photo.JPG"), wxColour(170, 0, 170));  // the "jpg" rule, ignoring case
  EXPECT_EQ(colourOf("archive.tar.gz"), wxColour(200, 0, 0));
  EXPECT_EQ(colourOf(".txt"), plain);
  EXPECT_EQ(colourOf(".."), plain);  // folders are never coloured
}

TEST_F(ListingTest, ContextMenuNeedsASelection) {
  EnterPath("/docs");
  std::unique_ptr<wxMenu> menu(List()->BuildContextMenu());
  const wxMenuItem* item = menu->FindItem(kViewInternalId);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->GetItemLabel(), "&View");
  EXPECT_FALSE(item->IsEnabled());
  List()->SetItemState(IndexOf("big.gz"), wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  menu.reset(List()->BuildContextMenu());
  EXPECT_TRUE(menu->FindItem(kViewInternalId)->IsEnabled());
  EXPECT_EQ(List()->selectedPath, "/docs/big.gz");
}

}  // namespace
