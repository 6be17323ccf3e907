// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/keyfiles_dialog.h"

#include <wx/button.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>

#include "ui/chooser_action.h"
#include "ui/dialog_layout.h"

namespace {

std::vector<wxString> PickFiles(wxWindow* parent) {
  wxFileDialog dialog(parent, _("Add Keyfiles"), wxEmptyString, wxEmptyString,
                      wxFileSelectorDefaultWildcardStr,
                      wxFD_OPEN | wxFD_MULTIPLE | wxFD_FILE_MUST_EXIST);
  NameChooserAction(dialog, _("&Add"));
  if (dialog.ShowModal() != wxID_OK) return {};
  wxArrayString paths;
  dialog.GetPaths(paths);
  return std::vector<wxString>(paths.begin(), paths.end());
}

std::vector<wxString> PickFolder(wxWindow* parent) {
  wxDirDialog dialog(parent, _("Add a Folder of Keyfiles"), wxEmptyString,
                     wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
  NameChooserAction(dialog, _("&Add"));
  if (dialog.ShowModal() != wxID_OK) return {};
  return {dialog.GetPath()};
}

}  // namespace

VLKeyfilesDialog::VLKeyfilesDialog(wxWindow* parent, const std::vector<wxString>& keyfiles)
    : wxDialog(parent, wxID_ANY, _("Keyfiles"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      chooseFiles(PickFiles),
      chooseFolder(PickFolder),
      keyfiles_(keyfiles) {
  list = new wxListBox(this, wxID_ANY, wxDefaultPosition, FromDIP(wxSize(420, 160)), 0, nullptr,
                       wxLB_EXTENDED | wxLB_HSCROLL);
  auto* addFiles = new wxButton(this, wxID_ANY, _(L"Add &Files\u2026"));
  auto* addFolder = new wxButton(this, wxID_ANY, _(L"Add F&older\u2026"));
  auto* remove = new wxButton(this, wxID_ANY, _("&Remove"));
  auto* removeAll = new wxButton(this, wxID_ANY, _("Remove &All"));
  addFiles->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { AddFiles(); });
  addFolder->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { AddFolder(); });
  remove->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { RemoveSelected(); });
  removeAll->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { RemoveAll(); });
  remove->Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& event) {
    wxArrayInt rows;
    event.Enable(list->GetSelections(rows) > 0);
  });
  removeAll->Bind(wxEVT_UPDATE_UI,
                  [this](wxUpdateUIEvent& event) { event.Enable(!keyfiles_.empty()); });

  const int gap = FromDIP(6);
  auto* buttons = new wxBoxSizer(wxVERTICAL);
  for (wxButton* button : {addFiles, addFolder, remove, removeAll})
    buttons->Add(button, 0, wxEXPAND | wxBOTTOM, gap);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(list, 1, wxEXPAND | wxRIGHT, gap);
  row->Add(buttons, 0);
  auto* note = new wxStaticText(
      this, wxID_ANY,
      _("A folder stands for every file in it (links are not followed). Keep the files\n"
        "unchanged: a keyfile that changes no longer opens the container."));
  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(row, 1, wxEXPAND | wxALL, FromDIP(10));
  top->Add(note, 0, wxLEFT | wxRIGHT, FromDIP(10));
  top->Add(CreateSeparatedButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, FromDIP(10));
  SetSizer(top);
  Fill();
  FinishDialogLayout(this, top->GetMinSize());
}

void VLKeyfilesDialog::AddFiles() { Add(chooseFiles(this)); }

void VLKeyfilesDialog::AddFolder() { Add(chooseFolder(this)); }

void VLKeyfilesDialog::Add(const std::vector<wxString>& paths) {
  for (const wxString& path : paths) {
    if (path.empty()) continue;
    if (std::find(keyfiles_.begin(), keyfiles_.end(), path) == keyfiles_.end())
      keyfiles_.push_back(path);
  }
  Fill();
}

void VLKeyfilesDialog::RemoveSelected() {
  wxArrayInt rows;
  list->GetSelections(rows);
  std::sort(rows.begin(), rows.end(), std::greater<int>());
  for (int row : rows) {
    if (row >= 0 && size_t(row) < keyfiles_.size()) keyfiles_.erase(keyfiles_.begin() + row);
  }
  Fill();
}

void VLKeyfilesDialog::RemoveAll() {
  keyfiles_.clear();
  Fill();
}

void VLKeyfilesDialog::Fill() {
  list->Clear();
  for (const wxString& path : keyfiles_) list->Append(path);
}

wxString KeyfilesSummary(const std::vector<wxString>& keyfiles) {
  if (keyfiles.empty()) return _("No keyfiles");
  if (keyfiles.size() == 1)
    return wxString::Format(_("Keyfile: %s"), wxFileName(keyfiles.front()).GetFullName());
  return wxString::Format(wxPLURAL("%zu keyfile", "%zu keyfiles", keyfiles.size()),
                          keyfiles.size());
}
