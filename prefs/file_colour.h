// SPDX-License-Identifier: GPL-3.0-or-later
// Text colours of listed files, chosen by file extension.
#pragma once
#include <wx/colour.h>
#include <wx/confbase.h>
#include <wx/string.h>

#include <optional>
#include <vector>

struct FileColour {
  wxString extension;  // without the dot, compared exactly (case-sensitive)
  wxColour colour;     // may be invalid when read from unrecognised text
};

// The built-in table of 51 rules: programs green, text teal, office documents blue, archives
// red, pictures purple.
std::vector<FileColour> DefaultFileColours();

// The extension as file names split: the text after the last dot, empty when there is no dot or
// the only dot starts the name (".txt" has none).
wxString FileExtension(const wxString& fileName);

// The colour of the first rule whose extension equals the name's extension, else of the first
// that equals it ignoring case, or nullopt. The
// colour returned may be invalid; the caller then keeps the default text colour.
std::optional<wxColour> FileColourFor(const std::vector<FileColour>& rules,
                                      const wxString& fileName);

// "green" when the toolkit's colour list has a name for it, else "rgb(r, g, b)".
wxString ColourToText(const wxColour& colour);
// Accepts the rgb() form, "#rrggbb" and colour names; anything else gives an invalid colour.
wxColour ColourFromText(const wxString& text);

// Ascending by extension, as the colours dialog lists and keeps them.
void SortFileColours(std::vector<FileColour>& rules);

// nullopt when the file holds no "TotalColours"; otherwise up to that many rules, stopping at the
// first index whose extension or colour is missing.
std::optional<std::vector<FileColour>> ReadFileColours(const wxConfigBase& config);
void WriteFileColours(wxConfigBase& config, const std::vector<FileColour>& rules);
// Deletes the numbered keys 0 .. count-1 of a table that is being replaced.
void DeleteFileColourKeys(wxConfigBase& config, size_t count);
