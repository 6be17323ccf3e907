// SPDX-License-Identifier: GPL-3.0-or-later
// Favorite containers: named shortcuts to container files, kept in the settings file.
#pragma once
#include <wx/confbase.h>
#include <wx/string.h>

#include <vector>

struct Favorite {
  wxString name;  // the menu label; may be empty
  wxString path;  // host path of the container file
};

inline bool operator==(const Favorite& a, const Favorite& b) {
  return a.name == b.name && a.path == b.path;
}

// Menu command id of favorite `index`.
inline constexpr int kFirstFavoriteId = 10000;

// The stored list: "TotalFavorites" entries, stopping at the first index whose name or path is
// missing. No "TotalFavorites" (or a total of 0 or less) gives an empty list.
std::vector<Favorite> ReadFavorites(const wxConfigBase& config);

// Writes "TotalFavorites" and the numbered name and path keys of every favorite.
void WriteFavorites(wxConfigBase& config, const std::vector<Favorite>& favorites);

// Deletes the numbered keys 0 .. count-1 of a list that is being replaced.
void DeleteFavoriteKeys(wxConfigBase& config, size_t count);
