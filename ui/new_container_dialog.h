// SPDX-License-Identifier: GPL-3.0-or-later
// File > New Container…: the new file (chosen with a Save chooser whose button says "Create"),
// its size in KiB, MiB or GiB, the file system, the format (VeraCrypt by default, TrueCrypt, or
// TrueCrypt's older LRW generation), the encryption chain and hash the format offers, the PIM
// (VeraCrypt only), keyfiles, the password twice and, optionally, a hidden volume with its size
// and its own password twice. "Create" checks the choices and stays up with the reason under
// the fields while one is wrong; the creation itself is the caller's (ui/container_tools.cc).
#pragma once
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <functional>
#include <vector>

#include "container/new_container.h"
#include "ui/tool_dialog_rows.h"

class VLNewContainerDialog : public wxDialog {
 public:
  explicit VLNewContainerDialog(wxWindow* parent);

  // How the new file is chosen: a Save chooser unless replaced; empty when cancelled.
  std::function<wxString(wxWindow* parent)> chooseFile;

  // The reason the choices cannot make a container, or empty: the fields are read into *options
  // (passwords aside) and *path.
  wxString ReadChoices(CreateOptions* options, wxString* path) const;
  // Shows `message` under the fields (empty hides it).
  void ShowProblem(const wxString& message);
  // Fills the encryption and hash choices with what the chosen format offers.
  void FillFormatChoices();
  const std::vector<wxString>& Keyfiles() const { return keyfiles_; }
  void SetKeyfiles(const std::vector<wxString>& keyfiles);
  // Empties every password field.
  void ClearPasswords();

  wxTextCtrl* pathField;
  wxButton* browseButton;
  wxTextCtrl* sizeField;
  wxChoice* sizeUnit;  // KiB, MiB, GiB
  wxChoice* fileSystemChoice;
  wxChoice* formatChoice;  // VeraCrypt, TrueCrypt, TrueCrypt LRW
  wxChoice* chainChoice;
  wxChoice* hashChoice;
  wxTextCtrl* pimField;
  wxTextCtrl* passwordField;
  wxTextCtrl* repeatField;
  wxButton* keyfilesButton;
  wxStaticText* keyfilesLabel;
  wxCheckBox* hiddenBox;
  wxTextCtrl* hiddenSizeField;
  wxChoice* hiddenSizeUnit;
  wxTextCtrl* hiddenPasswordField;
  wxTextCtrl* hiddenRepeatField;
  wxStaticText* problem;
  wxString problemText;

 private:
  void OnCreate(wxCommandEvent& event);
  void EnableHidden();
  std::vector<wxString> keyfiles_;
  KeyfilesRow keyfilesRow_;
  std::vector<NewFileSystem> fileSystems_;  // in the order of fileSystemChoice
  std::vector<int> chainIds_;               // in the order of chainChoice
  std::vector<std::string> hashNames_;      // in the order of hashChoice
};

// The format of each row of the format choice, in order.
inline constexpr VolumeFormat kNewContainerFormats[] = {
    VolumeFormat::kVeraCrypt, VolumeFormat::kTrueCrypt, VolumeFormat::kTrueCryptLrw};

// A hash or PRF as the dialogs show it: "sha512" is "SHA-512", "rmd160" "RIPEMD-160".
wxString HashTitle(const std::string& name);
