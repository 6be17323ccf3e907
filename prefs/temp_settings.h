// SPDX-License-Identifier: GPL-3.0-or-later
// The temporary-folder options in the settings file: where plaintext copies go and how that
// folder is cleaned up.
#pragma once
#include <wx/confbase.h>
#include <wx/string.h>

#include "temp/temp_directory.h"

// Key names and the values used when a key is missing.
inline constexpr const char* kTemporaryDirectoryKey = "TemporaryDirectory";
inline constexpr const char* kDeleteTempMethodKey = "DeleteTempMethod";
inline constexpr const char* kEraserCommandlineKey = "EraserCommandline";
inline constexpr const char* kEraserArgumentsKey = "EraserArguments";
inline constexpr const char* kDefaultTemporaryDirectory = ".";
inline constexpr int kDefaultDeleteTempMethod = SecureDelete;
// No erasing program until the user chooses one.
inline constexpr const char* kDefaultEraserCommandline = "";
inline constexpr const char* kDefaultEraserArguments = "-passes 7 -silent";

struct TempSettings {
  wxString temporaryDirectory = kDefaultTemporaryDirectory;  // as typed; see TempDirectoryFor
  int deleteTempMethod = kDefaultDeleteTempMethod;           // a DeleteMethod, or any number
  wxString eraserCommandline = kDefaultEraserCommandline;
  wxString eraserArguments = kDefaultEraserArguments;
  bool operator==(const TempSettings&) const = default;
};

// The four values; a missing key gives its default.
TempSettings ReadTempSettings(const wxConfigBase& config);
// Writes the four keys, the method as a decimal number.
void WriteTempSettings(wxConfigBase& config, const TempSettings& settings);
