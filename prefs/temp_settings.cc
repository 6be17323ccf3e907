// SPDX-License-Identifier: GPL-3.0-or-later
#include "prefs/temp_settings.h"

#include "prefs/settings_file.h"

TempSettings ReadTempSettings(const wxConfigBase& config) {
  TempSettings settings;
  settings.temporaryDirectory =
      ReadText(config, kTemporaryDirectoryKey).value_or(kDefaultTemporaryDirectory);
  settings.deleteTempMethod =
      static_cast<int>(ReadNumber(config, kDeleteTempMethodKey).value_or(kDefaultDeleteTempMethod));
  settings.eraserCommandline =
      ReadText(config, kEraserCommandlineKey).value_or(kDefaultEraserCommandline);
  settings.eraserArguments =
      ReadText(config, kEraserArgumentsKey).value_or(kDefaultEraserArguments);
  return settings;
}

void WriteTempSettings(wxConfigBase& config, const TempSettings& settings) {
  WriteNumber(config, kDeleteTempMethodKey, settings.deleteTempMethod);
  config.Write(kTemporaryDirectoryKey, settings.temporaryDirectory);
  config.Write(kEraserCommandlineKey, settings.eraserCommandline);
  config.Write(kEraserArgumentsKey, settings.eraserArguments);
}
