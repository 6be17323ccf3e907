// SPDX-License-Identifier: GPL-3.0-or-later
// Tools > Back Up Header… and Restore Header…. The backup names the container and a new file
// for its headers (both, standard and hidden, encrypted as they are). The restore names the
// container, where the headers come from (a backup file, or the backup headers at the
// container's end) and the password, PIM and keyfiles the backup opens with; the caller asks
// once more before it writes. "Back Up" and "Restore" check the choices and stay up with the
// reason while one is wrong.
#pragma once
#include <wx/dialog.h>
#include <wx/radiobut.h>

#include <functional>
#include <vector>

#include "container/container.h"
#include "ui/tool_dialog_rows.h"

class VLBackUpHeaderDialog : public wxDialog {
 public:
  VLBackUpHeaderDialog(wxWindow* parent, const wxString& containerPath);

  // How the files are chosen: the toolkit's choosers unless replaced; empty when cancelled.
  std::function<wxString(wxWindow*parent)> chooseContainer, chooseBackup;

  // The reason the choices cannot be carried out, or empty with the two paths.
  wxString ReadChoices(wxString* containerPath, wxString* backupPath) const;
  void ShowProblem(const wxString& message);

  wxTextCtrl* containerField;
  wxTextCtrl* backupField;
  wxStaticText* problem;
  wxString problemText;
};

class VLRestoreHeaderDialog : public wxDialog {
 public:
  VLRestoreHeaderDialog(wxWindow* parent, const wxString& containerPath);

  std::function<wxString(wxWindow*parent)> chooseContainer, chooseBackup;

  // The reason the choices cannot be carried out, or empty: the container's path, the backup
  // file's (empty for the backup inside the container) and the open options (password aside).
  wxString ReadChoices(wxString* containerPath, wxString* backupPath, OpenOptions* open) const;
  void ShowProblem(const wxString& message);
  void SetKeyfiles(const std::vector<wxString>& keyfiles);
  void ClearPasswords();

  wxTextCtrl* containerField;
  wxRadioButton* fromFileButton;
  wxTextCtrl* backupField;
  wxButton* backupBrowse;
  wxRadioButton* fromEmbeddedButton;
  wxTextCtrl* passwordField;
  wxTextCtrl* pimField;
  wxButton* keyfilesButton;
  wxStaticText* problem;
  wxString problemText;

 private:
  std::vector<wxString> keyfiles_;
  KeyfilesRow keyfilesRow_;
};
