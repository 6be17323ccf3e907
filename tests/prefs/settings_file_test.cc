// SPDX-License-Identifier: GPL-3.0-or-later
#include "prefs/settings_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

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

namespace fs = std::filesystem;

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(SettingsLocationTest, ConfigHomeOrHomeConfigNeverTheWorkingFolder) {
  ScopedWorkDir dir;
  const std::string home = (dir.path() / "home").string();
  ScopedEnv homeVar("HOME", home.c_str());
  const struct {
    const char* name;
    const char* configHome;  // nullptr: unset
    std::string expected;
  } cases[] = {
      {"XDG_CONFIG_HOME set", "/srv/conf", "/srv/conf/vaultlens/Vaultlens.ini"},
      {"unset", nullptr, home + "/.config/vaultlens/Vaultlens.ini"},
      {"empty", "", home + "/.config/vaultlens/Vaultlens.ini"},
      {"relative is ignored", "conf", home + "/.config/vaultlens/Vaultlens.ini"},
  };
  for (const auto& c : cases) {
    ScopedEnv config("XDG_CONFIG_HOME", c.configHome);
    EXPECT_EQ(SettingsFilePath(), c.expected) << c.name;
  }
  // Writing makes the folder, private to the user, and the file in it.
  ScopedEnv config("XDG_CONFIG_HOME", nullptr);
  WriteFlag(*OpenSettingsFile(), kStayOnTopKey, true);
  EXPECT_TRUE(fs::exists(home + "/.config/vaultlens/Vaultlens.ini"));
  EXPECT_EQ(fs::status(home + "/.config/vaultlens").permissions() & fs::perms::all,
            fs::perms::owner_all);
  EXPECT_FALSE(fs::exists(dir.path() / "Vaultlens.ini"));
}

TEST(SettingsLocationTest, AnOldFileInTheWorkingFolderIsReadOnceAndMoved) {
  ScopedWorkDir dir;
  std::ofstream("Vaultlens.ini") << "StayOnTop=true\nTotalFavorites=1\nFavoriteName0=n\n"
                                    "FavoritePath0=/p.tc\n";
  EXPECT_TRUE(ReadWindowSettings(*OpenSettingsFile()).stayOnTop);
  EXPECT_FALSE(fs::exists("Vaultlens.ini"));
  EXPECT_NE(dir.ReadSettings().find("FavoritePath0=/p.tc"), std::string::npos);
  // A later file in the old place is left alone: it never replaces the settings.
  std::ofstream("Vaultlens.ini") << "StayOnTop=false\n";
  EXPECT_TRUE(ReadWindowSettings(*OpenSettingsFile()).stayOnTop);
  EXPECT_TRUE(fs::exists("Vaultlens.ini"));
  EXPECT_FALSE(MoveOldSettingsFile());
}

TEST(SettingsLocationTest, AnOldLinkIsNeitherFollowedNorMoved) {
  ScopedWorkDir dir;
  std::ofstream("elsewhere.ini") << "StayOnTop=true\n";
  fs::create_symlink("elsewhere.ini", "Vaultlens.ini");
  EXPECT_FALSE(MoveOldSettingsFile());
  EXPECT_FALSE(ReadWindowSettings(*OpenSettingsFile()).stayOnTop);
  EXPECT_TRUE(fs::is_symlink("Vaultlens.ini"));
  EXPECT_FALSE(dir.SettingsExist());
}

TEST(SettingsLocationTest, AnOldFileOthersCouldWriteIsNotTaken) {
  // The settings name the program that cleans up: a file planted in a shared working folder must
  // not become this user's settings.
  const struct {
    const char* name;
    bool foreignOwner;
    fs::perms perms;
  } cases[] = {
      {"another user's file", true, fs::perms::owner_read | fs::perms::owner_write},
      {"writable by everybody", false,
       fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read |
           fs::perms::others_write},
  };
  for (const auto& c : cases) {
    ScopedWorkDir dir;
    std::ofstream("Vaultlens.ini") << "StayOnTop=true\n";
    fs::permissions("Vaultlens.ini", c.perms);
    // Only root can give a file away; another user's run checks the rest.
    if (c.foreignOwner && ::chown("Vaultlens.ini", ::getuid() + 1, ::getgid()) != 0) continue;
    EXPECT_FALSE(MoveOldSettingsFile()) << c.name;
    EXPECT_FALSE(ReadWindowSettings(*OpenSettingsFile()).stayOnTop) << c.name;
    EXPECT_TRUE(fs::exists("Vaultlens.ini")) << c.name;
  }
  // The user's own file moves into a file only its owner may read.
  ScopedWorkDir dir;
  std::ofstream("Vaultlens.ini") << "StayOnTop=true\n";
  EXPECT_TRUE(MoveOldSettingsFile());
  EXPECT_EQ(fs::status(dir.SettingsPath()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST(WindowPlacementTest, ASavedPlaceIsTakenOnlyWhereADisplayShowsIt) {
  const std::vector<wxRect> one = {wxRect(0, 0, 1280, 1000)};
  const std::vector<wxRect> two = {wxRect(0, 0, 1280, 1000), wxRect(1280, 0, 1920, 1080)};
  const struct {
    const char* name;
    wxRect saved;
    std::vector<wxRect> displays;
    std::optional<wxRect> expected;
  } cases[] = {
      {"inside", wxRect(100, 50, 900, 600), one, wxRect(100, 50, 900, 600)},
      {"on the second display", wxRect(1500, 100, 900, 600), two, wxRect(1500, 100, 900, 600)},
      {"second display gone", wxRect(1500, 100, 900, 600), one, std::nullopt},
      {"title bar above the screen", wxRect(100, -30, 900, 600), one, std::nullopt},
      {"left of the screen", wxRect(-300, 100, 900, 600), one, std::nullopt},
      {"too large is cut to the display", wxRect(200, 100, 3000, 2000), one,
       wxRect(200, 100, 1080, 900)},
      {"tiny grows to the smallest size", wxRect(10, 10, 0, -1), one, wxRect(10, 10, 100, 100)},
      {"no display at all", wxRect(0, 0, 900, 600), {}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(FitPlacement(c.saved, c.displays), c.expected) << c.name;
  EXPECT_EQ(FitSize(wxSize(3000, 50), one), wxSize(1280, 100));
}

}  // namespace
