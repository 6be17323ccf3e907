// SPDX-License-Identifier: GPL-3.0-or-later
// Where plaintext copies of container files go on the host, and how that folder is emptied.
#pragma once
#include <wx/string.h>

// How the temporary folder is cleaned up; the value is also the position in the options
// dialog's choice. Any other value cleans up nothing.
enum DeleteMethod {
  DontDelete = 0,
  NormalDelete = 1,
  SecureDelete = 2,
  EraserDelete = 3,
};

// The folder used for temporary copies, from the option "TemporaryDirectory": the option +
// "/Vaultlens" when it is neither empty nor "."; otherwise $XDG_RUNTIME_DIR/Vaultlens when that
// variable names an existing folder (private to the user and held in memory), else
// ProcessPrivateFolder() + "/Vaultlens" (empty when that folder cannot be made, which no copy is
// put in and no clean-up touches). The option is taken as typed.
wxString TempDirectoryFor(const wxString& temporaryDirectory);

// The folder of the running program, without a trailing "/".
wxString ProgramFolder();

// Creates `path` (one level; a missing parent is not created) with mode 0700. true when it was
// made or already is a folder of this user (then made 0700 again); false with errno otherwise,
// also when `path` is a symbolic link.
bool MakeTempDirectory(const wxString& path);
