// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tool_dialog_rows.h"

#include <wx/filedlg.h>
#include <wx/intl.h>

#include "ui/chooser_action.h"
#include "ui/dialog_layout.h"
#include "ui/keyfiles_dialog.h"

PathRow MakePathRow(wxWindow* parent, const wxString& label,
                    const std::function<wxString(wxWindow* parent)>* choose) {
  const int gap = parent->FromDIP(6);
  PathRow row;
  auto* text = new wxStaticText(parent, wxID_ANY, label);
  row.field = new wxTextCtrl(parent, wxID_ANY);
  row.field->SetMinSize(wxSize(parent->FromDIP(300), -1));
  row.browse = new wxButton(parent, wxID_ANY, BrowseLabel());
  row.sizer = new wxBoxSizer(wxHORIZONTAL);
  row.sizer->Add(text, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  row.sizer->Add(row.field, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  row.sizer->Add(row.browse, 0, wxALIGN_CENTER_VERTICAL);
  wxTextCtrl* field = row.field;
  row.browse->Bind(wxEVT_BUTTON, [parent, field, choose](wxCommandEvent&) {
    const wxString chosen = (*choose)(parent);
    if (!chosen.empty()) field->SetValue(chosen);
  });
  return row;
}

wxString ChooseExistingFile(wxWindow* parent, const wxString& title, const wxString& action) {
  wxFileDialog chooser(parent, title, wxGetHomeDir(), wxEmptyString, ContainerFileWildcard(),
                       wxFD_OPEN | wxFD_FILE_MUST_EXIST, wxDefaultPosition, wxDefaultSize,
                       "filedlg");
  NameChooserAction(chooser, action);
  return chooser.ShowModal() == wxID_OK ? chooser.GetPath() : wxString();
}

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
  row.summary = new wxStaticText(parent, wxID_ANY, KeyfilesSummary(*keyfiles));
  row.sizer = new wxBoxSizer(wxHORIZONTAL);
  row.sizer->Add(row.button, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  row.sizer->Add(row.summary, 1, wxALIGN_CENTER_VERTICAL);
  const KeyfilesRow shown = row;
  row.button->Bind(wxEVT_BUTTON, [parent, keyfiles, shown](wxCommandEvent&) {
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
  line->Wrap(dialog->FromDIP(520));
  line->Show(!message.empty());
  dialog->GetSizer()->SetSizeHints(dialog);
  dialog->Layout();
}

wxStdDialogButtonSizer* MakeActionButtons(wxDialog* dialog, const wxString& action) {
  auto* buttons = new wxStdDialogButtonSizer;
  buttons->AddButton(new wxButton(dialog, wxID_CANCEL));
  auto* button = new wxButton(dialog, wxID_OK, action);
  buttons->AddButton(button);
  buttons->Realize();
  button->SetDefault();
  return buttons;
}
