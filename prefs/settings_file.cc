#include "prefs/settings_file.h"

#include <wx/convauto.h>

#include <cstdlib>

std::unique_ptr<wxFileConfig> OpenSettingsFile() {
  auto config = std::make_unique<wxFileConfig>(
      wxEmptyString, wxEmptyString, "./Vaultlens.ini", wxEmptyString,
      wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_RELATIVE_PATH, wxConvAuto());
  // Values are stored verbatim: a container path such as /data/$work must come back unchanged.
  config->SetExpandEnvVars(false);
  return config;
}

wxString NumberedKey(const char* format, int index) {
  return wxString::Format(wxString::FromAscii(format), index);
}

long ParseDecimal(const wxString& text) {
  const std::string narrow = text.utf8_string();
  return std::strtol(narrow.c_str(), nullptr, 10);
}

std::optional<wxString> ReadText(const wxConfigBase& config, const wxString& key) {
  wxString value;
  if (!config.Read(key, &value)) return std::nullopt;
  return value;
}

std::optional<long> ReadNumber(const wxConfigBase& config, const wxString& key) {
  std::optional<wxString> text = ReadText(config, key);
  if (!text) return std::nullopt;
  return ParseDecimal(*text);
}

bool ReadFlag(const wxConfigBase& config, const wxString& key, bool whenMissing) {
  std::optional<wxString> text = ReadText(config, key);
  if (!text) return whenMissing;
  return *text == "true";
}

void WriteFlag(wxConfigBase& config, const wxString& key, bool value) {
  config.Write(key, wxString(value ? "true" : "false"));
}

void WriteNumber(wxConfigBase& config, const wxString& key, long value) {
  config.Write(key, wxString::Format("%ld", value));
}
