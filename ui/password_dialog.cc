#include "ui/password_dialog.h"

#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

VLPasswordDialog::VLPasswordDialog(wxWindow* parent)
    : wxPasswordEntryDialog(parent, _("Password for TrueCrypt file"), _("Enter Password"),
                            wxEmptyString, wxOK | wxCANCEL | wxCENTRE) {
  protectBox = new wxCheckBox(this, wxID_ANY, _("Protect hidden volume"));
  hiddenField = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               wxTE_PASSWORD);
  hiddenField->Enable(false);
  auto* note = new wxStaticText(
      this, wxID_ANY,
      _("Changes to an outer volume can overwrite a hidden volume inside it. With the hidden\n"
        "volume's password its space is kept free of them. Without that password nothing can\n"
        "tell whether the container holds a hidden volume."));
  protectBox->Bind(wxEVT_CHECKBOX,
                   [this](wxCommandEvent& event) { hiddenField->Enable(event.IsChecked()); });
  // Above the buttons, which the toolkit's dialog keeps as the last item of its sizer.
  wxSizer* sizer = GetSizer();
  const size_t at = sizer->GetItemCount() > 0 ? sizer->GetItemCount() - 1 : 0;
  sizer->Insert(at, note, 0, wxALL, 5);
  sizer->Insert(at, hiddenField, 0, wxEXPAND | wxALL, 5);
  sizer->Insert(at, protectBox, 0, wxALL, 5);
  sizer->SetSizeHints(this);
  Centre();
}

void VLPasswordDialog::ClearPasswords() {
  SetValue(wxEmptyString);
  hiddenField->SetValue(wxEmptyString);
}
