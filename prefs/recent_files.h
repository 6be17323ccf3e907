// SPDX-License-Identifier: GPL-3.0-or-later
// The containers opened last, most recent first, for File > Open Recent; kept in the settings
// file as "TotalRecent" and "RecentPath%d".
#pragma once
#include <wx/confbase.h>
#include <wx/string.h>

#include <cstddef>
#include <vector>

inline constexpr size_t kMaxRecentFiles = 8;
inline constexpr const char* kTotalRecentKey = "TotalRecent";
inline constexpr const char* kRecentPathKey = "RecentPath%d";

// `list` with `path` first: an older entry of the same path goes, and only the first
// kMaxRecentFiles are kept. Paths are compared as given; callers pass absolute ones.
std::vector<wxString> WithRecentFile(std::vector<wxString> list, const wxString& path);
// `list` without `path`.
std::vector<wxString> WithoutRecentFile(std::vector<wxString> list, const wxString& path);

// The stored list: "TotalRecent" entries, stopping at the first one missing; empty paths and
// repeated ones are skipped and at most kMaxRecentFiles are read.
std::vector<wxString> ReadRecentFiles(const wxConfigBase& config);
// Writes the total and the entries, and deletes the keys of entries beyond them.
void WriteRecentFiles(wxConfigBase& config, const std::vector<wxString>& list);
