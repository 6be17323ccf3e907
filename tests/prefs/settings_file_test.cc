#include "prefs/settings_file.h"

#include <gtest/gtest.h>

#include "prefs/favorite.h"
#include "prefs/window_settings.h"
#include "tests/prefs/scoped_work_dir.h"

namespace {

TEST(SettingsFileTest, MissingFileGivesDefaultsAndIsNotCreatedByReading) {
  ScopedWorkDir dir;
  {
    auto config = OpenSettingsFile();
    const WindowSettings window = ReadWindowSettings(*config);
    EXPECT_FALSE(window.stayOnTop);
    EXPECT_TRUE(window.viewFileSize);
    EXPECT_TRUE(window.savePosition);
    EXPECT_FALSE(window.restorePlacement);
    EXPECT_TRUE(ReadFavorites(*config).empty());
  }
  EXPECT_FALSE(dir.SettingsExist());
}

TEST(SettingsFileTest, FlagsCountOnlyExactTrue) {
  struct Case {
    const char* stored;
    bool expected;
  } cases[] = {{"true", true}, {"false", false}, {"TRUE", false}, {"True", false},
               {"1", false},   {"", false},      {"true ", false}};
  for (const Case& c : cases) {
    ScopedWorkDir dir;
    dir.WriteSettings(std::string("StayOnTop=") + c.stored + "\nViewFileSize=" + c.stored +
                      "\nSavePosition=" + c.stored + "\n");
    const WindowSettings window = ReadWindowSettings(*OpenSettingsFile());
    EXPECT_EQ(window.stayOnTop, c.expected) << "stored '" << c.stored << "'";
    EXPECT_EQ(window.viewFileSize, c.expected) << "stored '" << c.stored << "'";
    EXPECT_EQ(window.savePosition, c.expected) << "stored '" << c.stored << "'";
    EXPECT_EQ(window.restorePlacement, c.expected) << "stored '" << c.stored << "'";
  }
}

TEST(SettingsFileTest, NumbersReadTheirLeadingDigits) {
  struct Case {
    const char* text;
    long expected;
  } cases[] = {{"12", 12}, {"12abc", 12}, {"abc", 0}, {"", 0}, {"-3", -3}, {" 7", 7}, {"0x10", 0}};
  for (const Case& c : cases) EXPECT_EQ(ParseDecimal(c.text), c.expected) << c.text;
}

TEST(SettingsFileTest, PlacementIsReadOnlyWithSavePositionTrueAndMayBePartial) {
  ScopedWorkDir dir;
  dir.WriteSettings("SavePosition=true\nPositionX=40\nPositionY=-5\nWidth=640\n");
  WindowSettings window = ReadWindowSettings(*OpenSettingsFile());
  EXPECT_TRUE(window.restorePlacement);
  EXPECT_EQ(window.x, 40);
  EXPECT_EQ(window.y, -5);
  EXPECT_EQ(window.width, 640);
  EXPECT_EQ(window.height, std::nullopt);

  dir.WriteSettings("SavePosition=false\nPositionX=40\nPositionY=5\nWidth=640\nHeight=480\n");
  window = ReadWindowSettings(*OpenSettingsFile());
  EXPECT_FALSE(window.restorePlacement);
  EXPECT_EQ(window.x, std::nullopt);
}

TEST(SettingsFileTest, WritingWithoutSavePositionKeepsTheOldPlacement) {
  ScopedWorkDir dir;
  dir.WriteSettings("PositionX=11\nPositionY=22\nWidth=333\nHeight=444\n");
  WriteWindowSettings(*OpenSettingsFile(), true, false, false, wxRect(1, 2, 3, 4));
  const std::string text = dir.ReadSettings();
  EXPECT_NE(text.find("StayOnTop=true"), std::string::npos) << text;
  EXPECT_NE(text.find("ViewFileSize=false"), std::string::npos) << text;
  EXPECT_NE(text.find("SavePosition=false"), std::string::npos) << text;
  EXPECT_NE(text.find("PositionX=11"), std::string::npos) << text;
  EXPECT_NE(text.find("Height=444"), std::string::npos) << text;

  WriteWindowSettings(*OpenSettingsFile(), false, true, true, wxRect(1, 2, 3, 4));
  const WindowSettings window = ReadWindowSettings(*OpenSettingsFile());
  EXPECT_FALSE(window.stayOnTop);
  EXPECT_TRUE(window.viewFileSize);
  EXPECT_TRUE(window.restorePlacement);
  EXPECT_EQ(window.x, 1);
  EXPECT_EQ(window.y, 2);
  EXPECT_EQ(window.width, 3);
  EXPECT_EQ(window.height, 4);
}

TEST(SettingsFileTest, TheFileIsTheOneInTheCurrentDirectory) {
  ScopedWorkDir first;
  WriteWindowSettings(*OpenSettingsFile(), true, true, false, wxRect());
  EXPECT_TRUE(first.SettingsExist());
  ScopedWorkDir second;
  EXPECT_FALSE(ReadWindowSettings(*OpenSettingsFile()).stayOnTop);
}

}  // namespace
