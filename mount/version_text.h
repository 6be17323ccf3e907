// SPDX-License-Identifier: GPL-3.0-or-later
// What both programs say about themselves: --version and the About box.
#pragma once
#include <wx/string.h>

// The program's version, "1.0.0".
wxString ProgramVersion();

// The licence and its warranty note, and the versions of the crypto, toolkit and FUSE libraries
// as linked (as reported at run time where the library can say), one item a line, translated.
wxString LicenceAndLibrariesText();

// "<program> <version>" and then LicenceAndLibrariesText().
wxString VersionText(const wxString& program);
