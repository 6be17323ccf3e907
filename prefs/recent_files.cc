// SPDX-License-Identifier: GPL-3.0-or-later
#include "prefs/recent_files.h"

#include <algorithm>
#include <optional>

#include "prefs/settings_file.h"

std::vector<wxString> WithRecentFile(std::vector<wxString> list, const wxString& path) {
  list = WithoutRecentFile(std::move(list), path);
  list.insert(list.begin(), path);
  if (list.size() > kMaxRecentFiles) list.resize(kMaxRecentFiles);
  return list;
}

std::vector<wxString> WithoutRecentFile(std::vector<wxString> list, const wxString& path) {
  list.erase(std::remove(list.begin(), list.end(), path), list.end());
  return list;
}

std::vector<wxString> ReadRecentFiles(const wxConfigBase& config) {
  std::vector<wxString> list;
  const long total = ReadNumber(config, kTotalRecentKey).value_or(0);
  for (long i = 0; i < total && list.size() < kMaxRecentFiles; ++i) {
    std::optional<wxString> path = ReadText(config, NumberedKey(kRecentPathKey, int(i)));
    if (!path) break;
    if (path->empty() || std::find(list.begin(), list.end(), *path) != list.end()) continue;
    list.push_back(*path);
  }
  return list;
}

void WriteRecentFiles(wxConfigBase& config, const std::vector<wxString>& list) {
  WriteNumber(config, kTotalRecentKey, long(list.size()));
  for (size_t i = 0; i < list.size(); ++i)
    config.Write(NumberedKey(kRecentPathKey, int(i)), list[i]);
  for (size_t i = list.size(); config.HasEntry(NumberedKey(kRecentPathKey, int(i))); ++i) {
    config.DeleteEntry(NumberedKey(kRecentPathKey, int(i)), false);
  }
}
