// The password question of the open workflow: the toolkit's password entry naming the container
// file, a "Show password" toggle, and "Protect hidden volume" with a second password field for
// the hidden volume's password. Nothing in a container tells whether it holds a hidden volume,
// so only the user can ask for the protection.
//
// The dialog tries the passwords itself: OK runs `attempt`, and a wrong password leaves the
// dialog up with the reason under the field, ready for the next try.
#pragma once
#include <wx/checkbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>

#include <functional>

// "Enter the password for “demo.tc”\nin /home/me": the question naming the container.
wxString PasswordQuestion(const wxString& containerPath);

class VLPasswordDialog : public wxPasswordEntryDialog {
 public:
  VLPasswordDialog(wxWindow* parent, const wxString& containerPath);

  // Tries the passwords now in the fields: an empty text when the container opened, otherwise
  // the reason to show.
  std::function<wxString(VLPasswordDialog& dialog)> attempt;
  // Shows the dialog until `attempt` succeeds (true) or the user cancels (false).
  bool AskUntilOpened();

  // The password typed, from whichever field is on screen.
  wxString GetValue() const;
  void SetValue(const wxString& value);
  // Whether protection was asked for, and the hidden volume's password.
  bool ProtectHidden() const { return protectBox->GetValue(); }
  wxString HiddenPassword() const { return hiddenField->GetValue(); }
  // Empties every password field.
  void ClearPasswords();
  // Shows `message` under the password field (empty hides it), empties the field and gives it
  // the focus.
  void ShowProblem(const wxString& message);
  // Shows the typed password as plain text, or hides it again.
  void ShowPassword(bool shown);

  wxTextCtrl* PasswordField() const { return m_textctrl; }
  const wxString question;  // PasswordQuestion of the container
  wxTextCtrl* plainField;   // the password as plain text while "Show password" is checked
  wxCheckBox* showBox;
  wxStaticText* problem;  // the reason the last try failed, wrapped to the dialog's width
  wxString problemText;   // that reason as given
  wxCheckBox* protectBox;
  wxTextCtrl* hiddenField;

 private:
  // Runs `attempt`; true when the container opened.
  bool TryNow();
  void OnOk(wxCommandEvent& event);
  bool opened_ = false;
};
