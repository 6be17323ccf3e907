// The password question of the open workflow: the toolkit's password entry, plus "Protect hidden
// volume" with a second password field for the hidden volume's password. Nothing in a container
// tells whether it holds a hidden volume, so only the user can ask for the protection.
#pragma once
#include <wx/checkbox.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>

class VLPasswordDialog : public wxPasswordEntryDialog {
 public:
  explicit VLPasswordDialog(wxWindow* parent);

  // Whether protection was asked for, and the hidden volume's password.
  bool ProtectHidden() const { return protectBox->GetValue(); }
  wxString HiddenPassword() const { return hiddenField->GetValue(); }
  // Empties both password fields.
  void ClearPasswords();

  wxCheckBox* protectBox;
  wxTextCtrl* hiddenField;
};
