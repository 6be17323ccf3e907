#include <gtest/gtest.h>
#include <wx/app.h>

#include <fstream>

#include "container/file_transfer.h"
#include "tests/ui/ui_fixture.h"
#include "ui/ids.h"
#include "ui/vaultlens_app.h"

namespace {

using OpenCloseTest = FrameTest;

TEST_F(OpenCloseTest, CommandLineArgumentAsksForThePasswordAndShowsTheRoot) {
  DestroyFrame();
  const wxString path = wxString::FromUTF8(ListingContainer());
  VL_TEST_DIALOG(frame = ShowMainWindow({"vaultlens", path}), AnswerPassword(kTestPassword));
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->IsShown());
  EXPECT_EQ(Items(), (std::vector<wxString>{"colours", "docs", "order"}));
  EXPECT_EQ(frame->pathField->GetValue(), "/");
  EXPECT_EQ(StatusField(0), path);
  EXPECT_EQ(StatusField(1), "Size: 10.00 MB");
  EXPECT_TRUE(StatusField(2).StartsWith("Used: ")) << StatusField(2);
  EXPECT_TRUE(StatusField(3).StartsWith("Free: ")) << StatusField(3);
}

TEST_F(OpenCloseTest, WithoutArgumentTheWindowStartsEmpty) {
  DestroyFrame();
  frame = ShowMainWindow({"vaultlens"});
  EXPECT_TRUE(Items().empty());
  EXPECT_EQ(frame->pathField->GetValue(), "");
  for (int field = 0; field < 4; ++field) EXPECT_EQ(StatusField(field), "");
}

TEST_F(OpenCloseTest, WrongPasswordGivesErrorBoxAndEmptyWindow) {
  Open(ListingContainer());
  ASSERT_TRUE(List()->container);
  SeenMessage seen;
  VL_TEST_DIALOG(List()->LoadContainer(wxString::FromUTF8(SecondContainer())),
                 AnswerPassword("wrong"), RecordMessage(&seen));
  EXPECT_EQ(seen.text, "Not a TrueCrypt volume, or the password is incorrect.");
  EXPECT_EQ(seen.caption, "Error");
  EXPECT_TRUE(seen.style & wxICON_ERROR);
  EXPECT_FALSE(List()->container);
  EXPECT_TRUE(Items().empty());
  EXPECT_EQ(frame->pathField->GetValue(), "");
  // The status line keeps describing the container opened before.
  EXPECT_EQ(StatusField(0), wxString::FromUTF8(ListingContainer()));
}

TEST_F(OpenCloseTest, MissingFileGivesErrorBox) {
  SeenMessage seen;
  VL_TEST_DIALOG(List()->LoadContainer("/nonexistent/none.tc"), AnswerPassword(kTestPassword),
                 RecordMessage(&seen));
  EXPECT_TRUE(seen.text.StartsWith("Error loading volume.")) << seen.text;
  EXPECT_TRUE(seen.text.Contains("/nonexistent/none.tc")) << seen.text;
  EXPECT_EQ(seen.caption, "Error");
  EXPECT_FALSE(List()->container);
}

TEST_F(OpenCloseTest, CancellingThePasswordKeepsTheOpenContainer) {
  Open(ListingContainer());
  EnterPath("/docs");
  const std::vector<wxString> before = Items();
  Container* open = List()->container.get();
  VL_TEST_DIALOG(List()->LoadContainer(wxString::FromUTF8(SecondContainer())),
                 AnswerPassword(kTestPassword, wxID_CANCEL));
  EXPECT_EQ(List()->container.get(), open);
  EXPECT_EQ(Items(), before);
  EXPECT_EQ(frame->pathField->GetValue(), "/docs/");
  // The container still answers.
  EnterPath("/order");
  EXPECT_EQ(frame->pathField->GetValue(), "/order/");
}

TEST_F(OpenCloseTest, OpeningASecondContainerClosesTheFirst) {
  Open(ListingContainer());
  EnterPath("/docs");
  Open(SecondContainer());
  EXPECT_EQ(Items(), (std::vector<wxString>{"second.txt"}));
  EXPECT_EQ(frame->pathField->GetValue(), "/");
  EXPECT_EQ(StatusField(0), wxString::FromUTF8(SecondContainer()));
  // And back: only one container is open at a time, so this works only if the second closed.
  Open(ListingContainer());
  EXPECT_EQ(Items(), (std::vector<wxString>{"colours", "docs", "order"}));
}

TEST_F(OpenCloseTest, CloseCommandEmptiesTheWindowWithOrWithoutContainer) {
  Menu(kCloseId);  // nothing open: no message, nothing to do
  EXPECT_TRUE(Items().empty());
  Open(ListingContainer());
  ASSERT_FALSE(Items().empty());
  Menu(kCloseId);
  EXPECT_FALSE(List()->container);
  EXPECT_TRUE(Items().empty());
  EXPECT_EQ(frame->pathField->GetValue(), "");
  // Nothing to list once closed.
  PressKey(WXK_F5);
  EXPECT_TRUE(Items().empty());
}

TEST_F(OpenCloseTest, CancellingTheFileDialogChangesNothing) {
  Open(ListingContainer());
  EnterPath("/docs");
  const std::vector<wxString> before = Items();
  VL_TEST_DIALOG(Menu(kOpenId), ExpectDialog<wxFileDialog>([](wxFileDialog* dialog) {
                   EXPECT_EQ(dialog->GetMessage(), "Load truecrypt file");
                   return wxID_CANCEL;
                 }));
  EXPECT_TRUE(List()->container);
  EXPECT_EQ(Items(), before);
}

TEST_F(OpenCloseTest, UsageRefreshFailureClosesTheContainer) {
  const std::string path = CopyOfListingContainer();
  Open(path);
  ASSERT_TRUE(List()->container);
  {
    // Overwrite the encrypted boot sector behind the engine's back.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(512);
    file.write(std::string(512, '\x5a').data(), 512);
  }
  SeenMessage seen;
  VL_TEST_DIALOG(List()->RefreshUsage(), RecordMessage(&seen));
  EXPECT_EQ(seen.text, "Does not appear to be a FAT partition.");
  EXPECT_EQ(seen.caption, "Error");
  EXPECT_FALSE(List()->container);
  EXPECT_TRUE(Items().empty());
}

TEST_F(OpenCloseTest, UsageRefreshShowsTheNewFigures) {
  const std::string path = CopyOfListingContainer();
  Open(path);
  const wxString freeBefore = StatusField(3);
  ASSERT_TRUE(DeleteEntry(*List()->container, "/docs/big.gz"));
  List()->RefreshUsage();
  EXPECT_NE(StatusField(3), freeBefore);
  EXPECT_TRUE(StatusField(2).StartsWith("Used: 0.0")) << StatusField(2);
}

}  // namespace
