// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tool_dialog_rows.h"

#include <wx/filedlg.h>
#include <wx/intl.h>

#include <algorithm>

#include "ui/chooser_action.h"
#include "ui/dialog_layout.h"
#include "ui/keyfiles_dialog.h"

// Builds rows and lines that tool dialogs share. The row makers return structs of plain pointers
// to controls that the parent window owns, and their buttons keep pointers to the caller's
// `choose` function or keyfile list, which must outlive the buttons. A problem line starts hidden,
// is placed beside the buttons by MakeActionRow and is filled by ShowProblemLine, which resizes
// through FitAboutCentre and so needs the dialog's sizer to be set.
PathRow MakePathRow(wxWindow* parent, const wxString& label,
                    const std::function<wxString(wxWindow* parent)>* choose) {
  const int gap = parent->FromDIP(6);
  PathRow row;
  row.label = new wxStaticText(parent, wxID_ANY, label);
  row.field = new wxTextCtrl(parent, wxID_ANY);
  row.field->SetMinSize(wxSize(parent->FromDIP(240), -1));
  row.browse = new wxButton(parent, wxID_ANY, BrowseLabel());
  row.sizer = new wxBoxSizer(wxHORIZONTAL);
  row.sizer->Add(row.label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  row.sizer->Add(row.field, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  row.sizer->Add(row.browse, 0, wxALIGN_CENTER_VERTICAL);
  // The handler captures this pointer by value, because `row` itself is gone once the function
  // returns.
  wxTextCtrl* field = row.field;
  row.browse->Bind(wxEVT_BUTTON, [parent, field, choose](wxCommandEvent&) {
    const wxString chosen = (*choose)(parent);
    if (!chosen.empty()) field->SetValue(chosen);
  });
  return row;
}

// Gives each label the width of the widest, so that the fields start at the same place: best
// widths of 80 and 120 make both 120.
void AlignLabels(const std::vector<PathRow>& rows) {
  int width = 0;
  for (const PathRow& row : rows) width = std::max(width, row.label->GetBestSize().x);
  for (const PathRow& row : rows) row.label->SetMinSize(wxSize(width, -1));
}

// Returns an empty string on cancel, which the handler in MakePathRow takes as "leave the field
// alone".
wxString ChooseExistingFile(wxWindow* parent, const wxString& title, const wxString& action) {
  wxFileDialog chooser(parent, title, wxGetHomeDir(), wxEmptyString, ContainerFileWildcard(),
                       wxFD_OPEN | wxFD_FILE_MUST_EXIST, wxDefaultPosition, wxDefaultSize,
                       "filedlg");
  NameChooserAction(chooser, action);
  return chooser.ShowModal() == wxID_OK ? chooser.GetPath() : wxString();
}

// The name may be new, so there is no must-exist flag. Nor is there an overwrite prompt: the name
// of an existing file is returned without a question.
wxString ChooseNewFile(wxWindow* parent, const wxString& title, const wxString& action) {
  wxFileDialog chooser(parent, title, wxGetHomeDir(), wxEmptyString, ContainerFileWildcard(),
                       wxFD_SAVE, wxDefaultPosition, wxDefaultSize, "filedlg");
  NameChooserAction(chooser, action);
  return chooser.ShowModal() == wxID_OK ? chooser.GetPath() : wxString();
}

KeyfilesRow MakeKeyfilesRow(wxWindow* parent, const wxString& label,
                            std::vector<wxString>* keyfiles) {
  const int gap = parent->FromDIP(6);
  KeyfilesRow row;
  row.button = new wxButton(parent, wxID_ANY, label);
  // A long keyfile name is shortened in the middle rather than widen the dialog; the tooltip
  // lists every keyfile.
  row.summary = new wxStaticText(parent, wxID_ANY, KeyfilesSummary(*keyfiles), wxDefaultPosition,
                                 wxDefaultSize, wxST_ELLIPSIZE_MIDDLE | wxST_NO_AUTORESIZE);
  row.summary->SetMinSize(wxSize(parent->FromDIP(110), -1));
  row.sizer = new wxBoxSizer(wxHORIZONTAL);
  row.sizer->Add(row.button, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  row.sizer->Add(row.summary, 1, wxALIGN_CENTER_VERTICAL);
  // A copy of the pointers, for the handler to keep after this function returns.
  const KeyfilesRow shown = row;
  row.button->Bind(wxEVT_BUTTON, [parent, keyfiles, shown](wxCommandEvent&) {
    // The dialog is given the current list, and the caller's list is replaced only after OK.
    VLKeyfilesDialog chooser(parent, *keyfiles);
    if (chooser.ShowModal() != wxID_OK) return;
    *keyfiles = chooser.Keyfiles();
    ShowKeyfiles(shown, *keyfiles);
  });
  return row;
}

void ShowKeyfiles(const KeyfilesRow& row, const std::vector<wxString>& keyfiles) {
  row.summary->SetLabel(KeyfilesSummary(keyfiles));
  row.summary->SetToolTip(wxJoin(wxArrayString(keyfiles.size(), keyfiles.data()), '\n'));
  row.summary->GetParent()->Layout();
}

wxStaticText* MakeProblemLine(wxWindow* parent) {
  auto* line = new wxStaticText(parent, wxID_ANY, wxEmptyString);
  line->SetForegroundColour(wxColour(0xB0, 0x00, 0x20));
  line->Hide();
  return line;
}

void ShowProblemLine(wxDialog* dialog, wxStaticText* line, const wxString& message) {
  line->SetLabel(message);
  // Follows SetLabel, because wrapping works by putting line breaks into the current label.
  line->Wrap(dialog->FromDIP(330));
  line->Show(!message.empty());
  FitAboutCentre(dialog, false);
}

// Resizes about the window's centre. Without `shrink` it only grows: 400 by 300 at (100, 100) with
// contents needing 400 by 340 moves up by 20 to (100, 80).
void FitAboutCentre(wxDialog* dialog, bool shrink) {
  const wxRect before = dialog->GetRect();
  const wxSize fitting = dialog->GetSizer()->ComputeFittingWindowSize(dialog);
  const wxSize size =
      shrink ? fitting
             : wxSize(std::max(before.width, fitting.x), std::max(before.height, fitting.y));
  // Set before SetSize, as an older, larger minimum could keep the dialog from shrinking.
  if (shrink) dialog->SetMinSize(fitting);
  if (size != before.GetSize()) {
    dialog->SetSize(wxRect(before.GetPosition() + (before.GetSize() - size) / 2, size));
  }
  dialog->Layout();
}

wxSizer* MakeActionRow(wxDialog* dialog, wxStaticText* problem, const wxString& action) {
  auto* buttons = new wxStdDialogButtonSizer;
  buttons->AddButton(new wxButton(dialog, wxID_CANCEL));
  auto* button = new wxButton(dialog, wxID_OK, action);
  buttons->AddButton(button);
  // Has to follow both AddButton calls: it puts the buttons in the platform's usual order.
  buttons->Realize();
  button->SetDefault();
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(problem, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, dialog->FromDIP(10));
  row->Add(buttons, 0, wxALIGN_CENTER_VERTICAL);
  return row;
}
