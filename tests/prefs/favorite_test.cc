// SPDX-License-Identifier: GPL-3.0-or-later
#include "prefs/favorite.h"

#include <gtest/gtest.h>

#include "prefs/settings_file.h"
#include "tests/prefs/scoped_work_dir.h"

namespace {

TEST(FavoriteTest, ListEndsAtTheFirstMissingKey) {
  ScopedWorkDir dir;
  dir.WriteSettings(
      "TotalFavorites=3\nFavoriteName0=home\nFavoritePath0=/home/a.tc\n"
      "FavoriteName2=lost\nFavoritePath2=/lost.tc\n");
  const std::vector<Favorite> favorites = ReadFavorites(*OpenSettingsFile());
  ASSERT_EQ(favorites.size(), 1u);
  EXPECT_EQ(favorites[0], (Favorite{"home", "/home/a.tc"}));
}

TEST(FavoriteTest, TotalBoundsTheList) {
  struct Case {
    const char* total;
    size_t expected;
  } cases[] = {{"", 0}, {"-1", 0}, {"x", 0}, {"1", 1}, {"2", 2}, {"9", 2}};
  for (const Case& c : cases) {
    ScopedWorkDir dir;
    dir.WriteSettings(std::string("TotalFavorites=") + c.total +
                      "\nFavoriteName0=a\nFavoritePath0=/a\nFavoriteName1=b\nFavoritePath1=/b\n");
    EXPECT_EQ(ReadFavorites(*OpenSettingsFile()).size(), c.expected) << "total " << c.total;
  }
}

TEST(FavoriteTest, WrittenListReadsBackVerbatim) {
  ScopedWorkDir dir;
  const std::vector<Favorite> favorites = {
      {"", ""},
      {"dollar", "/data/$HOME/x.tc"},
      {"spaces and = sign", "/data/with space/a=b.tc"},
      {"Ünïcode ✓", "/tmp/ü.tc"},
      {"dollar", "/data/$HOME/x.tc"},
  };
  WriteFavorites(*OpenSettingsFile(), favorites);
  EXPECT_EQ(ReadFavorites(*OpenSettingsFile()), favorites);
}

TEST(FavoriteTest, ReplacingDeletesTheOldNumberedKeysOnly) {
  ScopedWorkDir dir;
  std::vector<Favorite> five;
  for (int i = 0; i < 5; ++i) five.push_back({wxString::Format("f%d", i), "/p"});
  WriteFavorites(*OpenSettingsFile(), five);
  DeleteFavoriteKeys(*OpenSettingsFile(), five.size());
  const std::string text = dir.ReadSettings();
  EXPECT_EQ(text.find("FavoriteName"), std::string::npos) << text;
  EXPECT_EQ(text.find("FavoritePath"), std::string::npos) << text;
  EXPECT_NE(text.find("TotalFavorites=5"), std::string::npos) << text;
  EXPECT_TRUE(ReadFavorites(*OpenSettingsFile()).empty());
}

}  // namespace
