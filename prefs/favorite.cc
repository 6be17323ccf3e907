// SPDX-License-Identifier: GPL-3.0-or-later
#include "prefs/favorite.h"

#include <optional>

#include "prefs/settings_file.h"

std::vector<Favorite> ReadFavorites(const wxConfigBase& config) {
  std::vector<Favorite> favorites;
  const std::optional<long> total = ReadNumber(config, kTotalFavoritesKey);
  if (!total) return favorites;
  for (long i = 0; i < *total; ++i) {
    std::optional<wxString> name = ReadText(config, NumberedKey(kFavoriteNameKey, int(i)));
    std::optional<wxString> path = ReadText(config, NumberedKey(kFavoritePathKey, int(i)));
    if (!name || !path) break;
    favorites.push_back({*name, *path});
  }
  return favorites;
}

void WriteFavorites(wxConfigBase& config, const std::vector<Favorite>& favorites) {
  WriteNumber(config, kTotalFavoritesKey, long(favorites.size()));
  for (size_t i = 0; i < favorites.size(); ++i) {
    config.Write(NumberedKey(kFavoriteNameKey, int(i)), favorites[i].name);
    config.Write(NumberedKey(kFavoritePathKey, int(i)), favorites[i].path);
  }
}

void DeleteFavoriteKeys(wxConfigBase& config, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    config.DeleteEntry(NumberedKey(kFavoriteNameKey, int(i)), true);
    config.DeleteEntry(NumberedKey(kFavoritePathKey, int(i)), true);
  }
}
