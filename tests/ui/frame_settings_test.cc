#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/toolbar.h>

#include "prefs/file_colour.h"
#include "tests/ui/ui_fixture.h"
#include "ui/ids.h"

namespace {

using FrameSettingsTest = FrameTest;

TEST_F(FrameSettingsTest, NoFileGivesTheDefaults) {
  EXPECT_FALSE(frame->optionMenu->IsChecked(kStayOnTopId));
  EXPECT_FALSE(frame->GetWindowStyleFlag() & wxSTAY_ON_TOP);
  EXPECT_TRUE(frame->optionMenu->IsChecked(kViewFileSizeId));
  EXPECT_TRUE(frame->showSizes);
  EXPECT_EQ(List()->GetColumnCount(), 2);
  EXPECT_EQ(List()->GetColumnWidth(0), 300);
  EXPECT_TRUE(frame->optionMenu->IsChecked(kSavePositionId));
  EXPECT_TRUE(frame->favorites.empty());
  EXPECT_EQ(frame->favoritesMenu->GetMenuItemCount(), 2u);  // "Manage" and the separator
  EXPECT_EQ(frame->fileColours.size(), 51u);
  EXPECT_EQ(frame->GetStatusBar()->GetFieldsCount(), 4);
  EXPECT_EQ(frame->GetId(), kFrameId);
  EXPECT_FALSE(dir.SettingsExist());
}

TEST_F(FrameSettingsTest, StoredFlagsReachTheMenusAndTheWindow) {
  dir.WriteSettings("StayOnTop=true\nViewFileSize=TRUE\nSavePosition=no\n");
  RestartFrame();
  EXPECT_TRUE(frame->optionMenu->IsChecked(kStayOnTopId));
  EXPECT_TRUE(frame->GetWindowStyleFlag() & wxSTAY_ON_TOP);
  EXPECT_FALSE(frame->optionMenu->IsChecked(kViewFileSizeId));
  EXPECT_FALSE(frame->showSizes);
  EXPECT_EQ(List()->GetColumnCount(), 1);
  EXPECT_FALSE(frame->optionMenu->IsChecked(kSavePositionId));

  MenuCheck(kStayOnTopId, false);
  EXPECT_FALSE(frame->GetWindowStyleFlag() & wxSTAY_ON_TOP);
  MenuCheck(kStayOnTopId, true);
  EXPECT_TRUE(frame->GetWindowStyleFlag() & wxSTAY_ON_TOP);
}

TEST_F(FrameSettingsTest, StoredPlacementIsAppliedAndMissingNumbersKeepTheDefault) {
  const wxSize defaultSize = frame->GetSize();
  dir.WriteSettings("SavePosition=true\nPositionX=50\nPositionY=60\nWidth=500\n");
  RestartFrame();
  EXPECT_EQ(frame->GetPosition(), wxPoint(50, 60));
  EXPECT_EQ(frame->GetSize().x, 500);
  EXPECT_EQ(frame->GetSize().y, defaultSize.y);
  EXPECT_TRUE(frame->optionMenu->IsChecked(kSavePositionId));
}

TEST_F(FrameSettingsTest, EmptyStoredColourTableStaysEmpty) {
  dir.WriteSettings("TotalColours=0\n");
  RestartFrame();
  EXPECT_TRUE(frame->fileColours.empty());
}

TEST_F(FrameSettingsTest, CloseBoxSavesAndUnloads) {
  Open(ListingContainer());
  MenuCheck(kStayOnTopId, true);
  MenuCheck(kViewFileSizeId, false);
  frame->SetSize(30, 40, 640, 420);
  frame->SetFavorites({{"demo", "/tmp/demo.tc"}});
  VLList* list = List();
  frame->Close(true);
  EXPECT_FALSE(list->container);  // unloaded before the window went
  frame = nullptr;
  wxTheApp->ProcessIdle();
  const std::string text = dir.ReadSettings();
  for (const char* line :
       {"StayOnTop=true\n", "ViewFileSize=false\n", "SavePosition=true\n", "Width=640\n",
        "Height=420\n", "TotalFavorites=1\n", "FavoriteName0=demo\n",
        "FavoritePath0=/tmp/demo.tc\n", "TotalColours=51\n", "ColourColour0=green\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
  }
  RestartFrame();
  EXPECT_TRUE(frame->optionMenu->IsChecked(kStayOnTopId));
  EXPECT_FALSE(frame->showSizes);
  EXPECT_EQ(frame->GetSize(), wxSize(640, 420));
  ASSERT_EQ(frame->favorites.size(), 1u);
  EXPECT_EQ(frame->fileColours.size(), 51u);
  EXPECT_EQ(frame->fileColours[0].colour, wxColour(0, 255, 0));
}

TEST_F(FrameSettingsTest, UncheckedSavePositionLeavesTheStoredPlacement) {
  dir.WriteSettings("PositionX=7\nPositionY=8\nWidth=900\nHeight=700\n");
  RestartFrame();
  MenuCheck(kSavePositionId, false);
  Menu(kQuitId);
  frame = nullptr;
  wxTheApp->ProcessIdle();
  const std::string text = dir.ReadSettings();
  EXPECT_NE(text.find("SavePosition=false\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Width=900\n"), std::string::npos) << text;
  EXPECT_NE(text.find("PositionX=7\n"), std::string::npos) << text;
}

TEST_F(FrameSettingsTest, PathFieldFitsTheWindowSoTheToolBarKeepsIt) {
  frame->Show();
  frame->SetSize(640, 400);
  frame->SendSizeEvent();
  EXPECT_GT(frame->pathField->GetSize().x, 300);
  EXPECT_LE(frame->pathField->GetSize().x, frame->GetClientSize().x);
  frame->SetSize(900, 400);
  frame->SendSizeEvent();
  EXPECT_GT(frame->pathField->GetSize().x, 600);
}

TEST_F(FrameSettingsTest, AboutBox) {
  SeenMessage seen;
  VL_TEST_DIALOG(Menu(kAboutId), RecordMessage(&seen));
  EXPECT_EQ(seen.caption, "Vaultlens");
  EXPECT_TRUE(seen.text.StartsWith("Name: Vaultlens\r\nVersion: ")) << seen.text;
  EXPECT_TRUE(seen.text.Contains("\r\nAuthor: ")) << seen.text;
  EXPECT_TRUE(seen.text.Contains("\r\nYear: ")) << seen.text;
}

TEST_F(FrameSettingsTest, MenusAndAccelerators) {
  wxMenuBar* bar = frame->GetMenuBar();
  ASSERT_EQ(bar->GetMenuCount(), 4u);
  EXPECT_EQ(bar->GetMenuLabel(0), "&File");
  EXPECT_EQ(bar->GetMenuLabel(1), "F&avorites");
  EXPECT_EQ(bar->GetMenuLabel(2), "&Option");
  EXPECT_EQ(bar->GetMenuLabel(3), "&Help");
  EXPECT_EQ(bar->FindItem(kQuitId)->GetAccel()->ToString(), "Alt+F4");
  EXPECT_EQ(bar->FindItem(kAboutId)->GetAccel()->ToString(), "F1");
  EXPECT_TRUE(bar->FindItem(kSavePositionId)->IsCheckable());
  EXPECT_EQ(frame->GetToolBar()->GetId(), kToolBarId);
  EXPECT_EQ(frame->pathField->GetId(), kPathFieldId);
  EXPECT_EQ(List()->GetId(), kListId);
}

}  // namespace
