// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/display.h>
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
  EXPECT_EQ(List()->GetColumnCount(), 3);  // Name, Size, Modified
  EXPECT_TRUE(frame->optionMenu->IsChecked(kSavePositionId));
  EXPECT_TRUE(frame->favorites.empty());
  // "Add to Favorites", "Manage Favorites…" and the separator
  EXPECT_EQ(frame->favoritesMenu->GetMenuItemCount(), 3u);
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
  EXPECT_EQ(List()->GetColumnCount(), 2);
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

// A placement is kept with the display scale it was taken at; at another scale (GDK_SCALE=2
// after 1, a monitor of another density) the window keeps its own size and place.
TEST_F(FrameSettingsTest, APlacementSavedAtAnotherScaleIsNotReused) {
  const wxSize defaultSize = frame->GetSize();
  const int scale = frame->ScalePercent();
  const std::string placement =
      "SavePosition=true\nPositionX=50\nPositionY=60\nWidth=500\nHeight=400\n";
  dir.WriteSettings(placement + "PlacementScale=" + std::to_string(2 * scale) + "\n");
  RestartFrame();
  EXPECT_EQ(frame->GetSize(), defaultSize);
  dir.WriteSettings(placement + "PlacementScale=" + std::to_string(scale) + "\n");
  RestartFrame();
  EXPECT_EQ(frame->GetSize(), wxSize(500, 400));
  EXPECT_EQ(frame->GetPosition(), wxPoint(50, 60));
  frame->SaveSettings();
  EXPECT_NE(dir.ReadSettings().find("PlacementScale=" + std::to_string(scale) + "\n"),
            std::string::npos)
      << dir.ReadSettings();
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
        "FavoritePath0=/tmp/demo.tc\n", "TotalColours=51\n", "ColourColour0=rgb(0, 128, 0)\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
  }
  RestartFrame();
  EXPECT_TRUE(frame->optionMenu->IsChecked(kStayOnTopId));
  EXPECT_FALSE(frame->showSizes);
  EXPECT_EQ(frame->GetSize(), wxSize(640, 420));
  ASSERT_EQ(frame->favorites.size(), 1u);
  EXPECT_EQ(frame->fileColours.size(), 51u);
  EXPECT_EQ(frame->fileColours[0].colour, wxColour(0, 128, 0));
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

TEST_F(FrameSettingsTest, AboutBox) {
  SeenMessage seen;
  VL_TEST_DIALOG(Menu(kAboutId), RecordMessage(&seen));
  EXPECT_EQ(seen.caption, "Vaultlens");
  EXPECT_TRUE(seen.text.StartsWith("Name: Vaultlens\nVersion: ")) << seen.text;
  EXPECT_TRUE(seen.text.Contains("\nAuthor: ")) << seen.text;
  EXPECT_TRUE(seen.text.Contains("\nYear: ")) << seen.text;
}

TEST_F(FrameSettingsTest, FirstRunIsAMidSizedWindowInTheMiddle) {
  EXPECT_EQ(frame->GetSize(), wxSize(900, 600));
  const wxRect area = wxDisplay(frame).GetClientArea();
  const wxPoint middle = frame->GetRect().GetPosition() + wxSize(450, 300);
  EXPECT_NEAR(middle.x, area.x + area.width / 2, 2);
  EXPECT_NEAR(middle.y, area.y + area.height / 2, 2);
}

TEST_F(FrameSettingsTest, APlaceNoDisplayShowsIsNotRestored) {
  dir.WriteSettings("SavePosition=true\nPositionX=-5000\nPositionY=40\nWidth=700\nHeight=500\n");
  RestartFrame();
  const wxRect area = wxDisplay(frame).GetClientArea();
  EXPECT_EQ(frame->GetSize(), wxSize(700, 500));
  EXPECT_TRUE(area.Contains(frame->GetRect())) << frame->GetPosition().x;
}

}  // namespace
