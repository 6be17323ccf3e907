// SPDX-License-Identifier: GPL-3.0-or-later
#include "prefs/file_colour.h"

#include <gtest/gtest.h>
#include <wx/gdicmn.h>

#include "prefs/settings_file.h"
#include "tests/prefs/scoped_work_dir.h"

namespace {

const wxColour kTeal(0, 128, 128);

TEST(FileColourTest, DefaultTableHasItsFiftyOneRulesInOrder) {
  const std::vector<FileColour> rules = DefaultFileColours();
  ASSERT_EQ(rules.size(), 51u);
  EXPECT_EQ(rules.front().extension, "bat");
  EXPECT_EQ(rules.front().colour, wxColour(0, 128, 0));
  EXPECT_EQ(rules[3].extension, "c");
  EXPECT_EQ(rules[3].colour, kTeal);
  EXPECT_EQ(rules[14].extension, "doc");
  EXPECT_EQ(rules[14].colour, wxColour(0, 0, 255));
  EXPECT_EQ(rules[38].extension, "7z");
  EXPECT_EQ(rules[38].colour, wxColour(200, 0, 0));
  EXPECT_EQ(rules.back().extension, "tif");
  EXPECT_EQ(rules.back().colour, wxColour(170, 0, 170));
}

TEST(FileColourTest, LookupAgainstTheDefaultTable) {
  const std::vector<FileColour> rules = DefaultFileColours();
  struct Case {
    const char* name;
    std::optional<wxColour> expected;
  } cases[] = {
      {"report.txt", kTeal},
      {"setup.exe", wxColour(0, 128, 0)},
      {"photo.JPG", wxColour(170, 0, 170)},  // the lower-case rule, ignoring case
      {"archive.tar.gz", wxColour(200, 0, 0)},
      {".txt", std::nullopt},  // a leading dot is no extension
      {"README", std::nullopt},
      {"notes.txt.bak", std::nullopt},
      {"slides.pptx", wxColour(0, 0, 255)},
  };
  for (const Case& c : cases) EXPECT_EQ(FileColourFor(rules, c.name), c.expected) << c.name;
}

TEST(FileColourTest, FirstExactRuleWinsThenTheFirstIgnoringCaseAndAnEmptyRuleMatchesNoExtension) {
  const std::vector<FileColour> rules = {
      {"txt", *wxRED}, {"TXT", *wxBLUE}, {"txt", *wxGREEN}, {"", *wxBLACK}};
  EXPECT_EQ(FileColourFor(rules, "a.txt"), *wxRED);
  EXPECT_EQ(FileColourFor(rules, "b.TXT"), *wxBLUE);
  EXPECT_EQ(FileColourFor(rules, "c.Txt"), *wxRED);
  EXPECT_EQ(FileColourFor(rules, "Makefile"), *wxBLACK);
  EXPECT_EQ(FileColourFor(rules, ".profile"), *wxBLACK);
}

TEST(FileColourTest, ColourTextForms) {
  struct Case {
    const char* text;
    wxColour expected;  // invalid when the text is not understood
  } cases[] = {
      {"green", wxColour(0, 255, 0)},
      {"rgb(105, 105, 105)", wxColour(105, 105, 105)},
      {"rgb(300, 0, -4)", wxColour(255, 0, 0)},
      {"#0000ff", wxColour(0, 0, 255)},
      {"not a colour", wxColour()},
      {"", wxColour()},
  };
  for (const Case& c : cases) {
    const wxColour colour = ColourFromText(c.text);
    EXPECT_EQ(colour.IsOk(), c.expected.IsOk()) << c.text;
    if (c.expected.IsOk()) {
      EXPECT_EQ(colour, c.expected) << c.text;
    }
  }
}

TEST(FileColourTest, SavedDefaultsReadBackTheSame) {
  ScopedWorkDir dir;
  WriteFileColours(*OpenSettingsFile(), DefaultFileColours());
  const std::string text = dir.ReadSettings();
  EXPECT_NE(text.find("TotalColours=51\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ColourExt0=bat\nColourColour0=rgb(0, 128, 0)\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("ColourExt3=c\nColourColour3=rgb(0, 128, 128)\n"), std::string::npos);
  EXPECT_NE(text.find("ColourExt14=doc\nColourColour14=blue\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ColourExt38=7z\nColourColour38=rgb(200, 0, 0)\n"), std::string::npos)
      << text;

  const std::optional<std::vector<FileColour>> read = ReadFileColours(*OpenSettingsFile());
  ASSERT_TRUE(read.has_value());
  const std::vector<FileColour> defaults = DefaultFileColours();
  ASSERT_EQ(read->size(), defaults.size());
  for (size_t i = 0; i < defaults.size(); ++i) {
    EXPECT_EQ((*read)[i].extension, defaults[i].extension);
    EXPECT_EQ((*read)[i].colour, defaults[i].colour) << defaults[i].extension.utf8_string();
  }
}

TEST(FileColourTest, MissingTotalDiffersFromAnEmptyTable) {
  ScopedWorkDir dir;
  EXPECT_FALSE(ReadFileColours(*OpenSettingsFile()).has_value());
  dir.WriteSettings("TotalColours=0\nColourExt0=txt\nColourColour0=red\n");
  const auto none = ReadFileColours(*OpenSettingsFile());
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

TEST(FileColourTest, UnknownColourTextIsKeptAsAnInvalidRule) {
  ScopedWorkDir dir;
  dir.WriteSettings(
      "TotalColours=3\nColourExt0=log\nColourColour0=sparkly\nColourExt1=txt\n"
      "ColourColour1=#102030\n");
  const auto rules = ReadFileColours(*OpenSettingsFile());
  ASSERT_TRUE(rules.has_value());
  ASSERT_EQ(rules->size(), 2u);
  EXPECT_FALSE((*rules)[0].colour.IsOk());
  EXPECT_EQ((*rules)[1].colour, wxColour(0x10, 0x20, 0x30));
  const std::optional<wxColour> log = FileColourFor(*rules, "x.log");
  ASSERT_TRUE(log.has_value());
  EXPECT_FALSE(log->IsOk());
  // An invalid rule survives a save and reload as an invalid rule.
  WriteFileColours(*OpenSettingsFile(), *rules);
  const auto again = ReadFileColours(*OpenSettingsFile());
  ASSERT_EQ(again->size(), 2u);
  EXPECT_FALSE((*again)[0].colour.IsOk());
}

TEST(FileColourTest, ReplacingDeletesTheOldNumberedKeys) {
  ScopedWorkDir dir;
  WriteFileColours(*OpenSettingsFile(), DefaultFileColours());
  DeleteFileColourKeys(*OpenSettingsFile(), 51);
  const std::string text = dir.ReadSettings();
  EXPECT_EQ(text.find("ColourExt"), std::string::npos) << text;
  EXPECT_EQ(text.find("ColourColour"), std::string::npos) << text;
}

TEST(FileColourTest, SortIsByCodeUnits) {
  std::vector<FileColour> rules = {{"txt", *wxRED}, {"TXT", *wxRED}, {"7z", *wxRED}, {"", *wxRED}};
  SortFileColours(rules);
  ASSERT_EQ(rules.size(), 4u);
  EXPECT_EQ(rules[0].extension, "");
  EXPECT_EQ(rules[1].extension, "7z");
  EXPECT_EQ(rules[2].extension, "TXT");
  EXPECT_EQ(rules[3].extension, "txt");
}

}  // namespace
