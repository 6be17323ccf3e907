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
// The eraser of every Linux system (coreutils' shred), run on each file: one pass of random bytes,
// then zeros, so that the file's last state shows nothing of the pass (temp/secure_delete.h).
inline constexpr const char* kDefaultEraserCommandline = "shred";
inline constexpr const char* kDefaultEraserArguments = "-z -n 1";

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
