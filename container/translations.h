// SPDX-License-Identifier: GPL-3.0-or-later
// The programs' message catalogue (vaultlens.mo) and the toolkit's own, in the user's language.
#pragma once
#include <wx/string.h>

#include <vector>

// Installs the toolkit's translations for the language the environment names (LANGUAGE,
// LC_ALL, LC_MESSAGES, LANG) with the catalogues found first in `<program folder>/locale` (the
// build folder), then `<program folder>/../share/locale` (an installed program, whatever its
// prefix), then the locale folder of the configured install prefix. Messages without a
// catalogue, or without a translation in it, stay in English. Of the C library's locale only the
// messages category follows the environment, so numbers in output keep their form.
void LoadTranslations();

// The folders searched, in that order, for the program at `executable`.
std::vector<wxString> CatalogueFolders(const wxString& executable);
