// SPDX-License-Identifier: GPL-3.0-or-later
// Common finishing steps of the program's own dialogs.
#pragma once
#include <wx/dialog.h>
#include <wx/menu.h>

// Sizes the dialog to its sizer, at least `minimum` and at least the width it was created with,
// sets `minimum` as the smallest size and centres it on its parent (on the screen without one).
void FinishDialogLayout(wxDialog* dialog, const wxSize& minimum);

// The pop-up menu of the list dialogs: "&Add", "&Edit", "&Delete"; the last two only enabled when
// a row is selected.
wxMenu* BuildListDialogMenu(bool haveSelection);

// The file-type choices of the dialogs that pick a container file. "*" rather than "*.*" so that
// files without an extension are listed too.
wxString ContainerFileWildcard();

// The label of the buttons that choose a file or a folder: "&Browse…".
wxString BrowseLabel();
