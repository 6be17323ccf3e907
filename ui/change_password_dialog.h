// SPDX-License-Identifier: GPL-3.0-or-later
// Tools > Change Password…: the container file, its current password with the PIM and keyfiles
// it opens with, the new password twice, a new PIM (empty keeps the PIM), the new keyfiles
// (kept unless "Change the keyfiles" is checked; checked with an empty list, the container
// takes none) and the PRF of the new header (kept by default). The password decides the volume:
// the hidden volume's password changes the hidden volume's headers. "Change" checks the choices
// and stays up with the reason while one is wrong; the change is the caller's.
#pragma once
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>

#include <functional>
#include <string>
#include <vector>

#include "container/header_commands.h"
#include "ui/tool_dialog_rows.h"

class VLChangePasswordDialog : public wxDialog {
 public:
  VLChangePasswordDialog(wxWindow* parent, const wxString& containerPath);

  // How the container is chosen: a file chooser unless replaced; empty when cancelled.
  std::function<wxString(wxWindow* parent)> chooseFile;

  // The reason the choices cannot be carried out, or empty: the fields are read into *path,
  // *open (how the current key opens) and *next (the new key's options); passwords aside.
  wxString ReadChoices(wxString* path, OpenOptions* open, NewKeyOptions* next) const;
  void ShowProblem(const wxString& message);
  void SetKeyfiles(const std::vector<wxString>& keyfiles);
  void SetNewKeyfiles(const std::vector<wxString>& keyfiles);
  // Empties every password field.
  void ClearPasswords();

  wxTextCtrl* pathField;
  wxButton* browseButton;
  wxTextCtrl* passwordField;
  wxTextCtrl* pimField;
  wxButton* keyfilesButton;
  wxTextCtrl* newPasswordField;
  wxTextCtrl* repeatField;
  wxTextCtrl* newPimField;
  wxChoice* prfChoice;  // "Unchanged", then the PRFs by name
  wxCheckBox* changeKeyfilesBox;
  wxButton* newKeyfilesButton;
  wxStaticText* problem;
  wxString problemText;

 private:
  void OnChange(wxCommandEvent& event);
  std::vector<wxString> keyfiles_, newKeyfiles_;
  KeyfilesRow keyfilesRow_, newKeyfilesRow_;
  std::vector<std::string> prfNames_;  // rows of prfChoice after "Unchanged"
};

// A PIM field's value: 0 when empty, nothing when it is no number from 0 to kMaxPim.
std::optional<int> ReadPim(const wxTextCtrl* field);
