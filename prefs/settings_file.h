// SPDX-License-Identifier: GPL-3.0-or-later
// The preferences file and the typed reading and writing of its values. It lives in
// $XDG_CONFIG_HOME/vaultlens/ (~/.config/vaultlens/ when that variable is unset or relative);
// a Vaultlens.ini in the working folder, where older versions kept it, is moved there once.
#pragma once
#include <wx/fileconf.h>
#include <wx/string.h>

#include <memory>
#include <optional>
#include <string>

// Key names; the numbered ones take the index through their "%d".
inline constexpr const char* kStayOnTopKey = "StayOnTop";
inline constexpr const char* kViewFileSizeKey = "ViewFileSize";
inline constexpr const char* kSavePositionKey = "SavePosition";
inline constexpr const char* kPositionXKey = "PositionX";
inline constexpr const char* kPositionYKey = "PositionY";
inline constexpr const char* kWidthKey = "Width";
inline constexpr const char* kHeightKey = "Height";
inline constexpr const char* kPlacementScaleKey = "PlacementScale";
inline constexpr const char* kTotalFavoritesKey = "TotalFavorites";
inline constexpr const char* kFavoriteNameKey = "FavoriteName%d";
inline constexpr const char* kFavoritePathKey = "FavoritePath%d";
inline constexpr const char* kTotalColoursKey = "TotalColours";
inline constexpr const char* kColourExtKey = "ColourExt%d";
inline constexpr const char* kColourColourKey = "ColourColour%d";

inline constexpr const char* kSettingsFileName = "Vaultlens.ini";

// The settings folder and the settings file in it.
std::string SettingsFolderPath();
std::string SettingsFilePath();
// Moves ./Vaultlens.ini to SettingsFilePath() when no file is there yet, making the folder
// (0700) as needed: only a regular file (never a link) of this user that others may not write,
// copied into a new private file, then removed. true when it moved.
bool MoveOldSettingsFile();

// The settings file, after MoveOldSettingsFile. The object writes the file when it is
// destroyed after a change; callers hold it for one job only.
std::unique_ptr<wxFileConfig> OpenSettingsFile();

// A numbered key name, e.g. NumberedKey(kFavoriteNameKey, 0) == "FavoriteName0".
wxString NumberedKey(const char* format, int index);

// Decimal reading as the file has always been read: optional sign, then the leading digits; text
// without digits gives 0.
long ParseDecimal(const wxString& text);

// nullopt when the key is missing.
std::optional<wxString> ReadText(const wxConfigBase& config, const wxString& key);
std::optional<long> ReadNumber(const wxConfigBase& config, const wxString& key);
// A flag is set only by the exact text "true"; `whenMissing` when the key is absent.
bool ReadFlag(const wxConfigBase& config, const wxString& key, bool whenMissing);

void WriteFlag(wxConfigBase& config, const wxString& key, bool value);
void WriteNumber(wxConfigBase& config, const wxString& key, long value);
