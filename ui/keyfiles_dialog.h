// SPDX-License-Identifier: GPL-3.0-or-later
// The keyfiles of one open: a list of files and folders (a folder stands for every file in it,
// links not followed), added with "Add &Files…" and "Add F&older…", taken out with "&Remove" and
// "Remove &All". The order does not matter to the key; the list keeps the order of adding and
// skips a path that is on it already.
#pragma once
#include <wx/dialog.h>
#include <wx/listbox.h>

#include <functional>
#include <vector>

class VLKeyfilesDialog : public wxDialog {
 public:
  VLKeyfilesDialog(wxWindow* parent, const std::vector<wxString>& keyfiles);

  // How files and a folder are chosen: the toolkit's file and folder dialogs unless replaced.
  // Each returns the chosen paths, none when the user cancelled.
  std::function<std::vector<wxString>(wxWindow* parent)> chooseFiles;
  std::function<std::vector<wxString>(wxWindow* parent)> chooseFolder;

  // Asks for files, or a folder, and adds what was chosen.
  void AddFiles();
  void AddFolder();
  // Takes the selected rows off the list, or every row.
  void RemoveSelected();
  void RemoveAll();

  const std::vector<wxString>& Keyfiles() const { return keyfiles_; }

  wxListBox* list;

 private:
  void Add(const std::vector<wxString>& paths);
  void Fill();
  std::vector<wxString> keyfiles_;
};

// What the password dialog says of the chosen keyfiles: "No keyfiles", "Keyfile: key.bin",
// "3 keyfiles".
wxString KeyfilesSummary(const std::vector<wxString>& keyfiles);
