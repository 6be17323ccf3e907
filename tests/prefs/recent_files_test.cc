// SPDX-License-Identifier: GPL-3.0-or-later
#include "prefs/recent_files.h"

#include <gtest/gtest.h>

#include "prefs/settings_file.h"
#include "tests/prefs/scoped_work_dir.h"

namespace {

using Paths = std::vector<wxString>;

TEST(RecentFilesTest, NewestFirstRepeatsMoveUpAndEightAreKept) {
  const struct {
    const char* name;
    Paths before;
    const char* opened;
    Paths after;
  } cases[] = {
      {"first entry", {}, "/a.tc", {"/a.tc"}},
      {"newest goes first", {"/a.tc", "/b.tc"}, "/c.tc", {"/c.tc", "/a.tc", "/b.tc"}},
      {"a repeat moves up, not in twice",
       {"/a.tc", "/b.tc", "/c.tc"},
       "/c.tc",
       {"/c.tc", "/a.tc", "/b.tc"}},
      {"the newest opened again stays alone at the top",
       {"/a.tc", "/b.tc"},
       "/a.tc",
       {"/a.tc", "/b.tc"}},
      {"the ninth pushes the oldest out",
       {"/1", "/2", "/3", "/4", "/5", "/6", "/7", "/8"},
       "/9",
       {"/9", "/1", "/2", "/3", "/4", "/5", "/6", "/7"}},
      {"a repeat in a full list drops nothing",
       {"/1", "/2", "/3", "/4", "/5", "/6", "/7", "/8"},
       "/8",
       {"/8", "/1", "/2", "/3", "/4", "/5", "/6", "/7"}},
      {"paths differing in case are different files", {"/A.tc"}, "/a.tc", {"/a.tc", "/A.tc"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WithRecentFile(c.before, c.opened), c.after) << c.name;
  }
  EXPECT_EQ(WithoutRecentFile({"/a.tc", "/b.tc"}, "/a.tc"), Paths{"/b.tc"});
}

TEST(RecentFilesTest, StoredListRoundTripsAndShorterListsLeaveNoOldKeys) {
  ScopedWorkDir dir;
  WriteRecentFiles(*OpenSettingsFile(), {"/x/a.tc", "/y/b c.tc", "/data/$work/c.tc"});
  EXPECT_EQ(ReadRecentFiles(*OpenSettingsFile()),
            (Paths{"/x/a.tc", "/y/b c.tc", "/data/$work/c.tc"}));
  WriteRecentFiles(*OpenSettingsFile(), {"/z.tc"});
  EXPECT_EQ(ReadRecentFiles(*OpenSettingsFile()), Paths{"/z.tc"});
  const std::string text = dir.ReadSettings();
  EXPECT_EQ(text.find("RecentPath1"), std::string::npos) << text;
  EXPECT_NE(text.find("TotalRecent=1"), std::string::npos) << text;
}

TEST(RecentFilesTest, ReadingStopsAtAGapSkipsEmptiesAndRepeatsAndTakesEight) {
  const struct {
    const char* name;
    const char* stored;
    Paths expected;
  } cases[] = {
      {"no list", "", {}},
      {"gap ends the list", "TotalRecent=3\nRecentPath0=/a\nRecentPath2=/c\n", {"/a"}},
      {"empty and repeated entries skipped",
       "TotalRecent=4\nRecentPath0=/a\nRecentPath1=\nRecentPath2=/a\nRecentPath3=/b\n",
       {"/a", "/b"}},
      {"negative total", "TotalRecent=-2\nRecentPath0=/a\n", {}},
      {"more than eight stored",
       "TotalRecent=9\nRecentPath0=/0\nRecentPath1=/1\nRecentPath2=/2\nRecentPath3=/3\n"
       "RecentPath4=/4\nRecentPath5=/5\nRecentPath6=/6\nRecentPath7=/7\nRecentPath8=/8\n",
       {"/0", "/1", "/2", "/3", "/4", "/5", "/6", "/7"}},
  };
  for (const auto& c : cases) {
    ScopedWorkDir dir;
    dir.WriteSettings(c.stored);
    EXPECT_EQ(ReadRecentFiles(*OpenSettingsFile()), c.expected) << c.name;
  }
}

}  // namespace
