// SPDX-License-Identifier: GPL-3.0-or-later
#include "container/translations.h"

#include <locale.h>
#include <unistd.h>
#include <wx/filename.h>
#include <wx/translation.h>

#ifndef VL_LOCALEDIR
#error "VL_LOCALEDIR is defined by the build"
#endif

std::vector<wxString> CatalogueFolders(const wxString& executable) {
  const wxString folder = wxFileName(executable).GetPath();
  std::vector<wxString> folders;
  if (!folder.empty()) {
    folders.push_back(folder + "/locale");
    wxFileName installed(folder + "/../share/locale", "");
    installed.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
    folders.push_back(installed.GetPath());
  }
  folders.push_back(VL_LOCALEDIR);
  return folders;
}

namespace {

// The running program's file ("" when the system does not say).
wxString ExecutablePath() {
  char path[4096];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  return wxString::FromUTF8(path, static_cast<size_t>(length));
}

}  // namespace

void LoadTranslations() {
  // The system's own texts (error descriptions, the toolkit's file dialogs) in the same
  // language; the toolkit has set the character type from the environment already, and numbers
  // and collation stay as they are.
  ::setlocale(LC_MESSAGES, "");
  for (const wxString& folder : CatalogueFolders(ExecutablePath()))
    wxFileTranslationsLoader::AddCatalogLookupPathPrefix(folder);
  auto* translations = new wxTranslations;
  wxTranslations::Set(translations);  // the toolkit owns it from here
  translations->AddStdCatalog();
  translations->AddCatalog("vaultlens");
}
