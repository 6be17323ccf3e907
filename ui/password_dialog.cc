#include "ui/password_dialog.h"

#include <wx/button.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/settings.h>
#include <wx/sizer.h>

namespace {

// Overwrites a field's text before it is emptied, so the toolkit's buffer does not keep it.
void WipeField(wxTextCtrl* field) {
  const size_t length = field->GetValue().length();
  if (length > 0) field->ChangeValue(wxString('\0', length));
  field->ChangeValue(wxEmptyString);
}

}  // namespace

wxString PasswordQuestion(const wxString& containerPath) {
  const wxFileName name(containerPath);
  return wxString::Format(_(L"Enter the password for \u201C%s\u201D\nin %s"), name.GetFullName(),
                          name.GetPath());
}

VLPasswordDialog::VLPasswordDialog(wxWindow* parent, const wxString& containerPath)
    : wxPasswordEntryDialog(parent, PasswordQuestion(containerPath), _("Enter Password"),
                            wxEmptyString, wxOK | wxCANCEL | wxCENTRE),
      question(PasswordQuestion(containerPath)) {
  plainField = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                              wxTE_PROCESS_ENTER);
  plainField->Hide();
  showBox = new wxCheckBox(this, wxID_ANY, _("&Show password"));
  problem = new wxStaticText(this, wxID_ANY, wxEmptyString);
  problem->SetForegroundColour(wxColour(0xB0, 0x00, 0x20));
  problem->Hide();
  protectBox = new wxCheckBox(this, wxID_ANY, _("&Protect hidden volume"));
  hiddenField = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               wxTE_PASSWORD);
  hiddenField->Enable(false);
  hiddenField->SetHint(_("Password of the hidden volume"));
  auto* note = new wxStaticText(
      this, wxID_ANY,
      _("Changes to an outer volume can overwrite a hidden volume inside it. With the hidden\n"
        "volume's password its space is kept free of them. Without that password nothing can\n"
        "tell whether the container holds a hidden volume."));
  showBox->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& event) { ShowPassword(event.IsChecked()); });
  protectBox->Bind(wxEVT_CHECKBOX,
                   [this](wxCommandEvent& event) { hiddenField->Enable(event.IsChecked()); });
  plainField->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) {
    wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
    ok.SetEventObject(this);
    ProcessWindowEvent(ok);
  });
  Bind(wxEVT_BUTTON, &VLPasswordDialog::OnOk, this, wxID_OK);

  // The base's sizer holds the message, the password field and, last, the buttons: the plain
  // field goes beside the password field, the rest above the buttons.
  wxSizer* sizer = GetSizer();
  const int fieldIndex = [&] {
    for (size_t i = 0; i < sizer->GetItemCount(); ++i) {
      if (sizer->GetItem(i)->GetWindow() == m_textctrl) return int(i);
    }
    return int(sizer->GetItemCount()) - 1;
  }();
  // Borders in line with the base's field; the hidden volume's field sits under its box.
  const int side = FromDIP(10);
  // The plain field takes the password field's place exactly when they swap.
  const wxSizerItem* fieldItem = sizer->GetItem(size_t(fieldIndex));
  sizer->Insert(fieldIndex + 1, plainField, fieldItem->GetProportion(), fieldItem->GetFlag(),
                fieldItem->GetBorder());
  size_t at = sizer->GetItemCount() > 0 ? sizer->GetItemCount() - 1 : 0;
  sizer->Insert(at++, problem, 0, wxLEFT | wxRIGHT | wxTOP, side);
  sizer->Insert(at++, showBox, 0, wxLEFT | wxRIGHT | wxTOP, side);
  sizer->Insert(at++, protectBox, 0, wxLEFT | wxRIGHT | wxTOP, side);
  auto* hiddenRow = new wxBoxSizer(wxHORIZONTAL);
  hiddenRow->AddSpacer(FromDIP(24));
  hiddenRow->Add(hiddenField, 1);
  sizer->Insert(at++, hiddenRow, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, side);
  sizer->Insert(at++, note, 0, wxALL, side);
  sizer->SetSizeHints(this);
  Centre();
  // Above the main window and ready for typing, also when the main window appears after it.
  Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
    event.Skip();
    if (!event.IsShown()) return;
    Raise();
    (showBox->GetValue() ? plainField : m_textctrl)->SetFocus();
  });
}

wxString VLPasswordDialog::GetValue() const {
  return showBox->GetValue() ? plainField->GetValue() : m_textctrl->GetValue();
}

void VLPasswordDialog::SetValue(const wxString& value) {
  m_textctrl->ChangeValue(value);
  if (showBox->GetValue()) plainField->ChangeValue(value);
}

void VLPasswordDialog::ShowPassword(bool shown) {
  showBox->SetValue(shown);
  wxTextCtrl* from = shown ? m_textctrl : plainField;
  wxTextCtrl* to = shown ? plainField : m_textctrl;
  to->ChangeValue(from->GetValue());
  WipeField(from);
  from->Hide();
  to->Show();
  to->SetFocus();
  to->SetInsertionPointEnd();
  Layout();
}

void VLPasswordDialog::ClearPasswords() {
  WipeField(m_textctrl);
  WipeField(plainField);
  WipeField(hiddenField);
}

void VLPasswordDialog::ShowProblem(const wxString& message) {
  problemText = message;
  problem->SetLabel(message);
  problem->Wrap(FromDIP(420));
  problem->Show(!message.empty());
  WipeField(m_textctrl);
  WipeField(plainField);
  WipeField(hiddenField);
  wxTextCtrl* field = showBox->GetValue() ? plainField : m_textctrl;
  field->SetFocus();
  GetSizer()->SetSizeHints(this);
  Layout();
}

bool VLPasswordDialog::TryNow() {
  const wxString reason = attempt ? attempt(*this) : wxString();
  opened_ = reason.empty();
  if (!opened_) ShowProblem(reason);
  return opened_;
}

void VLPasswordDialog::OnOk(wxCommandEvent&) {
  // The dialog stays up after a wrong password; it ends only when the container opened.
  if (TryNow()) EndModal(wxID_OK);
}

bool VLPasswordDialog::AskUntilOpened() {
  opened_ = false;
  for (;;) {
    if (ShowModal() != wxID_OK) return false;
    if (opened_) return true;
    // An answer given without the dialog's own OK handler (a test's scripted answer): the
    // passwords are tried here, and a wrong one shows the dialog again with the reason.
    if (TryNow()) return true;
  }
}
