// SPDX-License-Identifier: GPL-3.0-or-later
#include "prefs/file_colour.h"

#include <wx/filename.h>
#include <wx/gdicmn.h>

#include <algorithm>

#include "prefs/settings_file.h"

namespace {

struct ColourGroup {
  const char* extensions;
  unsigned char red, green, blue;
};

// Each colour keeps a contrast of at least 3:1 on a white list (see colour_contrast.h) and none is
// grey, which reads as a disabled item.
constexpr ColourGroup kDefaultGroups[] = {
    {"bat com exe", 0, 128, 0},
    {"c cpp csv htm html h hpp ini log txt xml", 0, 128, 128},
    {"doc docm docx dot dotm dotx xls xlsb xlsm xlsx xlt xltm xltx ppt pptm pptx pot potm potx "
     "pps ppsm ppsx ppa ppam",
     0, 0, 255},
    {"7z bz2 cab gz jar rar tar zip", 200, 0, 0},
    {"bmp gif jpg png tif", 170, 0, 170},
};

}  // namespace

std::vector<FileColour> DefaultFileColours() {
  std::vector<FileColour> rules;
  for (const ColourGroup& group : kDefaultGroups) {
    const wxColour colour(group.red, group.green, group.blue);
    wxString rest = group.extensions;
    while (!rest.empty()) {
      rules.push_back({rest.BeforeFirst(' '), colour});
      rest = rest.AfterFirst(' ');
    }
  }
  return rules;
}

wxString FileExtension(const wxString& fileName) {
  return wxFileName(fileName, wxPATH_UNIX).GetExt();
}

std::optional<wxColour> FileColourFor(const std::vector<FileColour>& rules,
                                      const wxString& fileName) {
  const wxString extension = FileExtension(fileName);
  for (const FileColour& rule : rules) {
    if (rule.extension.IsSameAs(extension, true)) return rule.colour;
  }
  // The dialog stores extensions lower-cased, so "photo.JPG" takes the "jpg" rule; a rule
  // written with other letters (older settings) still wins where it matches exactly.
  for (const FileColour& rule : rules) {
    if (rule.extension.IsSameAs(extension, false)) return rule.colour;
  }
  return std::nullopt;
}

wxString ColourToText(const wxColour& colour) {
  return colour.GetAsString(wxC2S_NAME | wxC2S_CSS_SYNTAX);
}

wxColour ColourFromText(const wxString& text) {
  // Names are looked up in the same colour list that ColourToText takes them from. The GTK
  // parser alone would read "green" as the CSS colour (0, 128, 0), so a saved (0, 255, 0) would
  // come back darker.
  const wxColour named = wxTheColourDatabase->Find(text);
  if (named.IsOk()) return named;
  wxColour colour;
  if (!colour.Set(text)) return wxColour();
  return colour;
}

void SortFileColours(std::vector<FileColour>& rules) {
  std::sort(rules.begin(), rules.end(), [](const FileColour& a, const FileColour& b) {
    return a.extension.compare(b.extension) < 0;
  });
}

std::optional<std::vector<FileColour>> ReadFileColours(const wxConfigBase& config) {
  const std::optional<long> total = ReadNumber(config, kTotalColoursKey);
  if (!total) return std::nullopt;
  std::vector<FileColour> rules;
  for (long i = 0; i < *total; ++i) {
    std::optional<wxString> extension = ReadText(config, NumberedKey(kColourExtKey, int(i)));
    std::optional<wxString> colour = ReadText(config, NumberedKey(kColourColourKey, int(i)));
    if (!extension || !colour) break;
    rules.push_back({*extension, ColourFromText(*colour)});
  }
  return rules;
}

void WriteFileColours(wxConfigBase& config, const std::vector<FileColour>& rules) {
  WriteNumber(config, kTotalColoursKey, long(rules.size()));
  for (size_t i = 0; i < rules.size(); ++i) {
    config.Write(NumberedKey(kColourExtKey, int(i)), rules[i].extension);
    config.Write(NumberedKey(kColourColourKey, int(i)), ColourToText(rules[i].colour));
  }
}

void DeleteFileColourKeys(wxConfigBase& config, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    config.DeleteEntry(NumberedKey(kColourExtKey, int(i)), true);
    config.DeleteEntry(NumberedKey(kColourColourKey, int(i)), true);
  }
}
