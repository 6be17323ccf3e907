// SPDX-License-Identifier: GPL-3.0-or-later
#include "temp/file_opener.h"

#include <wx/filename.h>
#include <wx/utils.h>

#include <utility>

namespace {

long ExecuteAsync(const std::vector<std::string>& argv) {
  std::vector<const char*> raw;
  for (const std::string& word : argv) raw.push_back(word.c_str());
  raw.push_back(nullptr);
  return wxExecute(raw.data(), wxEXEC_ASYNC);
}

FileOpenerLauncher& Launcher() {
  static FileOpenerLauncher launcher = ExecuteAsync;
  return launcher;
}

}  // namespace

void SetFileOpenerLauncher(FileOpenerLauncher launcher) {
  Launcher() = launcher ? std::move(launcher) : FileOpenerLauncher(ExecuteAsync);
}

long StartFileOpener(const wxString& path) {
  wxFileName absolute(path);
  absolute.MakeAbsolute();
  return Launcher()({"xdg-open", absolute.GetFullPath().utf8_string()});
}
