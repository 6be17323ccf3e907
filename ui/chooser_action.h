// SPDX-License-Identifier: GPL-3.0-or-later
// The accept button of a file or folder chooser names the action it starts ("Extract", "Add",
// "Mount"), as the GNOME guidelines ask, rather than the toolkit's "Open".
#pragma once
#include <wx/dialog.h>
#include <wx/string.h>

// Labels the accept button of `chooser` (a wxFileDialog or wxDirDialog) with `label`, "&"
// marking its mnemonic as in menu labels.
void NameChooserAction(wxDialog& chooser, const wxString& label);
// The accept button's label as the toolkit shows it ("_Extract"); empty when there is none.
wxString ChooserActionLabel(const wxDialog& chooser);
