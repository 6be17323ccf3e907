// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/change_password_dialog.h"

#include <wx/intl.h>
#include <wx/valtext.h>

#include <initializer_list>

#include "ui/dialog_layout.h"
#include "ui/new_container_dialog.h"
#include "ui/secret_field.h"
#include "volume/header_kdf.h"

std::optional<int> ReadPim(const wxTextCtrl* field) {
  const wxString text = field->GetValue().Strip(wxString::both);
  if (text.empty()) return 0;
  unsigned long value = 0;
  if (!text.ToULong(&value) || value > static_cast<unsigned long>(kMaxPim)) return std::nullopt;
  return static_cast<int>(value);
}

namespace {

wxTextCtrl* NewPimField(wxWindow* parent, const wxString& hint) {
  auto* field =
      new wxTextCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition,
                     wxSize(parent->FromDIP(80), -1), 0, wxTextValidator(wxFILTER_DIGITS));
  field->SetMaxLength(7);
  field->SetHint(hint);
  field->SetToolTip(_("VeraCrypt only; empty or 0 for the default"));
  return field;
}

}  // namespace

VLChangePasswordDialog::VLChangePasswordDialog(wxWindow* parent, const wxString& containerPath)
    : wxDialog(parent, wxID_ANY, _("Change Password"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
  chooseFile = [](wxWindow* owner) {
    return ChooseExistingFile(owner, _("Container to Change"), _("&Choose"));
  };
  // Made in the order of the layout, the order Tab visits them.
  const PathRow fileRow = MakePathRow(this, _("&Container:"), &chooseFile);
  pathField = fileRow.field;
  pathField->SetValue(containerPath);
  browseButton = fileRow.browse;
  auto* passwordLabel = new wxStaticText(this, wxID_ANY, _("C&urrent password:"));
  passwordField = NewSecretField(this);
  auto* pimLabel = new wxStaticText(this, wxID_ANY, _("P&IM:"));
  pimField = NewPimField(this, _("default"));
  keyfilesRow_ = MakeKeyfilesRow(this, _(L"&Keyfiles\u2026"), &keyfiles_);
  keyfilesButton = keyfilesRow_.button;
  auto* newPasswordLabel = new wxStaticText(this, wxID_ANY, _("&New password:"));
  newPasswordField = NewSecretField(this);
  auto* repeatLabel = new wxStaticText(this, wxID_ANY, _("&Repeat:"));
  repeatField = NewSecretField(this);
  auto* newPimLabel = new wxStaticText(this, wxID_ANY, _("New PI&M:"));
  newPimField = NewPimField(this, _("unchanged"));
  auto* prfLabel = new wxStaticText(this, wxID_ANY, _("P&RF:"));
  prfChoice = new wxChoice(this, wxID_ANY);
  prfChoice->Append(_("Unchanged"));
  for (const HeaderKdfInfo& kdf : kHeaderKdfs) {
    prfNames_.push_back(kdf.name);
    prfChoice->Append(HashTitle(kdf.name));
  }
  prfChoice->SetSelection(0);
  changeKeyfilesBox = new wxCheckBox(this, wxID_ANY, _("Change the key&files to"));
  newKeyfilesRow_ = MakeKeyfilesRow(this, _(L"New K&eyfiles\u2026"), &newKeyfiles_);
  newKeyfilesButton = newKeyfilesRow_.button;
  auto* note = new wxStaticText(this, wxID_ANY,
                                _("The password of a hidden volume changes the hidden volume."));
  problem = MakeProblemLine(this);

  const int gap = FromDIP(6), side = FromDIP(10);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(fileRow.sizer, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, side);
  auto* grid = new wxFlexGridSizer(4, gap, gap);
  grid->AddGrowableCol(1);
  auto pair = [&](wxWindow* label, wxWindow* field) {
    grid->Add(label, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(field, 1, wxEXPAND | wxALIGN_CENTER_VERTICAL);
  };
  pair(passwordLabel, passwordField);
  pair(pimLabel, pimField);
  sizer->Add(grid, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, side);
  sizer->Add(keyfilesRow_.sizer, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, side);
  auto* newGrid = new wxFlexGridSizer(4, gap, gap);
  newGrid->AddGrowableCol(1);
  newGrid->AddGrowableCol(3);
  auto newPair = [&](wxWindow* label, wxWindow* field) {
    newGrid->Add(label, 0, wxALIGN_CENTER_VERTICAL);
    newGrid->Add(field, 1, wxEXPAND | wxALIGN_CENTER_VERTICAL);
  };
  newPair(newPasswordLabel, newPasswordField);
  newPair(repeatLabel, repeatField);
  newPair(newPimLabel, newPimField);
  newPair(prfLabel, prfChoice);
  sizer->Add(newGrid, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, side);
  auto* keyRow = new wxBoxSizer(wxHORIZONTAL);
  keyRow->Add(changeKeyfilesBox, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  keyRow->Add(newKeyfilesRow_.sizer, 1, wxALIGN_CENTER_VERTICAL);
  sizer->Add(keyRow, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, side);
  sizer->Add(note, 0, wxLEFT | wxRIGHT | wxTOP, side);
  sizer->Add(MakeActionRow(this, problem, _("C&hange")), 0, wxEXPAND | wxALL, side);
  SetSizer(sizer);

  newKeyfilesButton->Enable(false);
  changeKeyfilesBox->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& event) {
    newKeyfilesButton->Enable(event.IsChecked());
  });
  Bind(wxEVT_BUTTON, &VLChangePasswordDialog::OnChange, this, wxID_OK);
  FinishDialogLayout(this, wxDefaultSize);
  (containerPath.empty() ? pathField : passwordField)->SetFocus();
}

void VLChangePasswordDialog::SetKeyfiles(const std::vector<wxString>& keyfiles) {
  keyfiles_ = keyfiles;
  ShowKeyfiles(keyfilesRow_, keyfiles_);
}

void VLChangePasswordDialog::SetNewKeyfiles(const std::vector<wxString>& keyfiles) {
  newKeyfiles_ = keyfiles;
  ShowKeyfiles(newKeyfilesRow_, newKeyfiles_);
}

void VLChangePasswordDialog::ClearPasswords() {
  for (wxTextCtrl* field : {passwordField, newPasswordField, repeatField}) WipeSecret(field);
}

void VLChangePasswordDialog::ShowProblem(const wxString& message) {
  problemText = message;
  ShowProblemLine(this, problem, message);
}

wxString VLChangePasswordDialog::ReadChoices(wxString* path, OpenOptions* open,
                                             NewKeyOptions* next) const {
  *path = pathField->GetValue().Strip(wxString::both);
  if (path->empty()) return _("Choose the container whose password is to change.");
  const std::optional<int> pim = ReadPim(pimField);
  const std::optional<int> newPim = ReadPim(newPimField);
  if (!pim || !newPim) return wxString::Format(_("The PIM is a number from 0 to %d."), kMaxPim);
  open->pim = *pim;
  open->keyfiles.clear();
  for (const wxString& keyfile : keyfiles_) open->keyfiles.push_back(keyfile.utf8_string());
  *next = NewKeyOptions();
  if (!newPimField->GetValue().Strip(wxString::both).empty()) next->pim = *newPim;
  if (changeKeyfilesBox->GetValue()) {
    std::vector<std::string> keyfiles;
    for (const wxString& keyfile : newKeyfiles_) keyfiles.push_back(keyfile.utf8_string());
    next->keyfiles = keyfiles;
  }
  if (prfChoice->GetSelection() > 0)
    next->prf = prfNames_.at(size_t(prfChoice->GetSelection() - 1));
  if (!SameSecret(newPasswordField, repeatField)) return _("The two new passwords differ.");
  const bool newKeyfiles = next->keyfiles ? !next->keyfiles->empty() : !keyfiles_.empty();
  if (newPasswordField->GetValue().empty() && !newKeyfiles)
    return _("Type a new password, or choose keyfiles.");
  return wxString();
}

void VLChangePasswordDialog::OnChange(wxCommandEvent&) {
  wxString path;
  OpenOptions open;
  NewKeyOptions next;
  const wxString reason = ReadChoices(&path, &open, &next);
  ShowProblem(reason);
  if (reason.empty()) EndModal(wxID_OK);
}
