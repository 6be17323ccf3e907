// SPDX-License-Identifier: GPL-3.0-or-later
// Rows shared by the container tools' dialogs: a host file with its Browse… button, the keyfile
// button with its summary, the problem line under the fields, and the button row.
#pragma once
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <functional>
#include <vector>

// Label, path field and "Browse…" in one row; the button puts what `choose` returns (when not
// empty) into the field. `choose` is called through the pointer, so a test can replace it.
struct PathRow {
  wxStaticText* label;
  wxTextCtrl* field;
  wxButton* browse;
  wxBoxSizer* sizer;
};
PathRow MakePathRow(wxWindow* parent, const wxString& label,
                    const std::function<wxString(wxWindow* parent)>* choose);

// Gives the rows' labels one width, so that their fields line up.
void AlignLabels(const std::vector<PathRow>& rows);

// A chooser of an existing file whose accept button says `action`; empty when cancelled.
wxString ChooseExistingFile(wxWindow* parent, const wxString& title, const wxString& action);
// A Save chooser whose accept button says `action`; empty when cancelled.
wxString ChooseNewFile(wxWindow* parent, const wxString& title, const wxString& action);

// "Keyfiles…" and the summary of `*keyfiles` beside it (shortened in the middle when long); the
// button edits the list.
struct KeyfilesRow {
  wxButton* button;
  wxStaticText* summary;
  wxBoxSizer* sizer;
};
KeyfilesRow MakeKeyfilesRow(wxWindow* parent, const wxString& label,
                            std::vector<wxString>* keyfiles);
// Shows `keyfiles` in the row's summary.
void ShowKeyfiles(const KeyfilesRow& row, const std::vector<wxString>& keyfiles);

// The red line that says why the choices cannot be carried out; hidden while empty.
wxStaticText* MakeProblemLine(wxWindow* parent);
// Shows `message` in `line` (empty hides it); a dialog that needs more room for it grows about
// its centre.
void ShowProblemLine(wxDialog* dialog, wxStaticText* line, const wxString& message);

// Sizes `dialog` to what its layout needs now (growing only, unless `shrink`), keeping its centre
// where it was.
void FitAboutCentre(wxDialog* dialog, bool shrink);

// The last row: the problem line at its left (which costs no height for two lines), then
// Cancel and the action button (id wxID_OK, the default) labelled `action`, in the toolkit's
// order, so that Tab goes left to right along the row.
wxSizer* MakeActionRow(wxDialog* dialog, wxStaticText* problem, const wxString& action);
