// SPDX-License-Identifier: GPL-3.0-or-later
#include "prefs/settings_file.h"

#include <sys/stat.h>
#include <unistd.h>
#include <wx/convauto.h>
#include <wx/intl.h>
#include <wx/log.h>

#include <cerrno>
#include <cstdlib>

#include "platform/host_file.h"
#include "platform/host_folder.h"
#include "platform/host_tree.h"
#include "platform/unique_fd.h"

namespace {

// An older version's settings file is a few kilobytes; anything far larger is not one.
constexpr uint64_t kLargestOldSettings = 1 << 20;

// The folder for the settings, made private (0700) with any missing parents. false when it
// cannot be made.
bool MakeSettingsFolder(const std::string& folder) {
  if (IsHostFolder(folder)) return true;
  const size_t slash = folder.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !MakeSettingsFolder(folder.substr(0, slash))) {
    return false;
  }
  return CreatePrivateFolder(folder);
}

}  // namespace

std::string SettingsFolderPath() {
  // A relative $XDG_CONFIG_HOME is invalid under the XDG base-directory rules and is ignored.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return std::string(config) + "/vaultlens";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr && home[0] != '\0' ? home : ".") + "/.config/vaultlens";
}

std::string SettingsFilePath() { return SettingsFolderPath() + "/" + kSettingsFileName; }

bool MoveOldSettingsFile() {
  const std::string old = std::string("./") + kSettingsFileName;
  HostPathInfo info;
  // Only a regular file is taken over; a link is neither followed nor moved.
  if (!InspectHostPath(old, &info, HostLinks::kKeep) || !info.regularFile) return false;
  const std::string target = SettingsFilePath();
  if (InspectHostPath(target, &info, HostLinks::kKeep)) return false;  // never replaced
  // Only the user's own file that no one else may write: the settings name the program that
  // cleans up, and a working folder such as /tmp is open to everybody. The checks are made on
  // the open file, so a name swapped after the look above is not taken either.
  UniqueFd in(OpenFileForReading(old));
  if (!in.valid() || !InspectOpenFile(in.get(), &info) || !info.regularFile ||
      info.owner != ::getuid() || (info.permissions & S_IWOTH) != 0 ||
      info.size > kLargestOldSettings) {
    return false;
  }
  std::string text(size_t(info.size), '\0');
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ReadSome(in.get(), text.data() + done, text.size() - done, false);
    if (n <= 0) return false;
    done += size_t(n);
  }
  if (!MakeSettingsFolder(SettingsFolderPath())) return false;
  UniqueFd out(CreateNewPrivateFile(target));
  if (!out.valid()) return false;
  if (!WriteAll(out.get(), text.data(), text.size()) || !SyncFileData(out.get())) {
    out.reset();
    RemoveHostFile(target);
    return false;
  }
  return RemoveHostFile(old);
}

std::unique_ptr<wxFileConfig> OpenSettingsFile() {
  // A settings file of an older version beside the program's working folder is moved into the
  // settings folder the first time; after that the old place is no longer read.
  MoveOldSettingsFile();
  const std::string folder = SettingsFolderPath();
  if (!MakeSettingsFolder(folder)) {
    wxLogError(_("Cannot create the settings folder %s: %s"), wxString::FromUTF8(folder),
               wxString::FromUTF8(SystemErrorText(errno)));
  }
  auto config = std::make_unique<wxFileConfig>(
      wxEmptyString, wxEmptyString, wxString::FromUTF8(SettingsFilePath()), wxEmptyString,
      wxCONFIG_USE_LOCAL_FILE, wxConvAuto());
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
