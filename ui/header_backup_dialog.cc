// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/header_backup_dialog.h"

#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/valtext.h>

#include "ui/change_password_dialog.h"
#include "ui/dialog_layout.h"
#include "ui/secret_field.h"

namespace {

const int kRowFlags = wxEXPAND | wxLEFT | wxRIGHT | wxTOP;

std::function<wxString(wxWindow*)> ContainerChooser(const wxString& action) {
  return [action](wxWindow* owner) { return ChooseExistingFile(owner, _("Container"), action); };
}

}  // namespace

VLBackUpHeaderDialog::VLBackUpHeaderDialog(wxWindow* parent, const wxString& containerPath)
    : wxDialog(parent, wxID_ANY, _("Back Up Header"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
  chooseContainer = ContainerChooser(_("&Choose"));
  chooseBackup = [](wxWindow* owner) {
    return ChooseNewFile(owner, _("Header Backup File"), _("&Save"));
  };
  const PathRow containerRow = MakePathRow(this, _("&Container:"), &chooseContainer);
  containerField = containerRow.field;
  containerField->SetValue(containerPath);
  const PathRow backupRow = MakePathRow(this, _("Backup &file:"), &chooseBackup);
  backupField = backupRow.field;
  AlignLabels({containerRow, backupRow});
  auto* note = new wxStaticText(
      this, wxID_ANY,
      _("The file holds the headers of the standard and the hidden volume, encrypted as they "
        "are now: restored, they open with today's passwords and keyfiles."));
  note->Wrap(FromDIP(520));
  problem = MakeProblemLine(this);
  const int side = FromDIP(10);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(containerRow.sizer, 0, kRowFlags, side);
  sizer->Add(backupRow.sizer, 0, kRowFlags, side);
  sizer->Add(note, 0, kRowFlags, side);
  sizer->Add(MakeActionRow(this, problem, _("&Back Up")), 0, wxEXPAND | wxALL, side);
  SetSizer(sizer);
  Bind(
      wxEVT_BUTTON,
      [this](wxCommandEvent&) {
        wxString container, backup;
        ShowProblem(ReadChoices(&container, &backup));
        if (problemText.empty()) EndModal(wxID_OK);
      },
      wxID_OK);
  FinishDialogLayout(this, wxDefaultSize);
  (containerPath.empty() ? containerField : backupField)->SetFocus();
}

wxString VLBackUpHeaderDialog::ReadChoices(wxString* containerPath, wxString* backupPath) const {
  *containerPath = containerField->GetValue().Strip(wxString::both);
  *backupPath = backupField->GetValue().Strip(wxString::both);
  if (containerPath->empty()) return _("Choose the container.");
  if (backupPath->empty()) return _("Choose a file for the backup.");
  if (wxFileName::Exists(*backupPath, wxFILE_EXISTS_ANY | wxFILE_EXISTS_NO_FOLLOW)) {
    return wxString::Format(
        _(L"\u201C%s\u201D exists already. A backup never replaces a file: choose another name."),
        wxFileName(*backupPath).GetFullName());
  }
  return wxString();
}

void VLBackUpHeaderDialog::ShowProblem(const wxString& message) {
  problemText = message;
  ShowProblemLine(this, problem, message);
}

VLRestoreHeaderDialog::VLRestoreHeaderDialog(wxWindow* parent, const wxString& containerPath)
    : wxDialog(parent, wxID_ANY, _("Restore Header"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
  chooseContainer = ContainerChooser(_("&Choose"));
  chooseBackup = [](wxWindow* owner) {
    return ChooseExistingFile(owner, _("Header Backup File"), _("&Restore"));
  };
  const PathRow containerRow = MakePathRow(this, _("&Container:"), &chooseContainer);
  containerField = containerRow.field;
  containerField->SetValue(containerPath);
  fromFileButton = new wxRadioButton(this, wxID_ANY, _("From a backup &file:"), wxDefaultPosition,
                                     wxDefaultSize, wxRB_GROUP);
  const PathRow backupRow = MakePathRow(this, wxEmptyString, &chooseBackup);
  backupField = backupRow.field;
  backupBrowse = backupRow.browse;
  fromEmbeddedButton =
      new wxRadioButton(this, wxID_ANY, _("From the backup headers at the container's &end"));
  auto* passwordLabel = new wxStaticText(this, wxID_ANY, _("&Password of the backup:"));
  passwordField = NewSecretField(this);
  auto* pimLabel = new wxStaticText(this, wxID_ANY, _("P&IM:"));
  pimField = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition,
                            wxSize(FromDIP(80), -1), 0, wxTextValidator(wxFILTER_DIGITS));
  pimField->SetMaxLength(7);
  pimField->SetHint(_("default"));
  keyfilesRow_ = MakeKeyfilesRow(this, _(L"&Keyfiles\u2026"), &keyfiles_);
  keyfilesButton = keyfilesRow_.button;
  problem = MakeProblemLine(this);

  const int gap = FromDIP(6), side = FromDIP(10);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(containerRow.sizer, 0, kRowFlags, side);
  auto* fileRow = new wxBoxSizer(wxHORIZONTAL);
  fileRow->Add(fromFileButton, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  fileRow->Add(backupRow.sizer, 1, wxALIGN_CENTER_VERTICAL);
  sizer->Add(fileRow, 0, kRowFlags, side);
  sizer->Add(fromEmbeddedButton, 0, kRowFlags, side);
  auto* keyRow = new wxBoxSizer(wxHORIZONTAL);
  keyRow->Add(passwordLabel, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  keyRow->Add(passwordField, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 3 * gap);
  keyRow->Add(pimLabel, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  keyRow->Add(pimField, 0, wxALIGN_CENTER_VERTICAL);
  sizer->Add(keyRow, 0, kRowFlags, side);
  sizer->Add(keyfilesRow_.sizer, 0, kRowFlags, side);
  sizer->Add(MakeActionRow(this, problem, _(L"&Restore\u2026")), 0, wxEXPAND | wxALL, side);
  SetSizer(sizer);

  auto fromFile = [this](wxCommandEvent&) {
    backupField->Enable(fromFileButton->GetValue());
    backupBrowse->Enable(fromFileButton->GetValue());
  };
  fromFileButton->Bind(wxEVT_RADIOBUTTON, fromFile);
  fromEmbeddedButton->Bind(wxEVT_RADIOBUTTON, fromFile);
  Bind(
      wxEVT_BUTTON,
      [this](wxCommandEvent&) {
        wxString container, backup;
        OpenOptions open;
        ShowProblem(ReadChoices(&container, &backup, &open));
        if (problemText.empty()) EndModal(wxID_OK);
      },
      wxID_OK);
  FinishDialogLayout(this, wxDefaultSize);
  (containerPath.empty() ? containerField : backupField)->SetFocus();
}

wxString VLRestoreHeaderDialog::ReadChoices(wxString* containerPath, wxString* backupPath,
                                            OpenOptions* open) const {
  *containerPath = containerField->GetValue().Strip(wxString::both);
  backupPath->clear();
  if (containerPath->empty()) return _("Choose the container.");
  if (fromFileButton->GetValue()) {
    *backupPath = backupField->GetValue().Strip(wxString::both);
    if (backupPath->empty()) return _("Choose the backup file.");
  }
  const std::optional<int> pim = ReadPim(pimField);
  if (!pim) return wxString::Format(_("The PIM is a number from 0 to %d."), kMaxPim);
  open->pim = *pim;
  open->keyfiles.clear();
  for (const wxString& keyfile : keyfiles_) open->keyfiles.push_back(keyfile.utf8_string());
  if (passwordField->GetValue().empty() && keyfiles_.empty())
    return _("Type the password the backup opens with.");
  return wxString();
}

void VLRestoreHeaderDialog::ShowProblem(const wxString& message) {
  problemText = message;
  ShowProblemLine(this, problem, message);
}

void VLRestoreHeaderDialog::SetKeyfiles(const std::vector<wxString>& keyfiles) {
  keyfiles_ = keyfiles;
  ShowKeyfiles(keyfilesRow_, keyfiles_);
}

void VLRestoreHeaderDialog::ClearPasswords() { WipeSecret(passwordField); }
