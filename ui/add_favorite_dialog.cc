// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/add_favorite_dialog.h"

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/intl.h>

#include "ui/chooser_action.h"
#include "ui/dialog_layout.h"
#include "ui/ids.h"

wxIMPLEMENT_DYNAMIC_CLASS(VLAddFavorite, ListEntryDialog);

VLAddFavorite::VLAddFavorite(wxWindow* parent, wxWindowID id, const wxString& title,
                             const wxPoint& pos, const wxSize& size, long style) {
  Create(parent, id, title, pos, size, style);
}

bool VLAddFavorite::Create(wxWindow* parent, wxWindowID id, const wxString& title,
                           const wxPoint& pos, const wxSize& size, long style) {
  if (!CreateEntry(parent, id, title, pos, size, style, _("Favorite's name"),
                   _("Name for TrueCrypt container."), _("Favorite's path"))) {
    return false;
  }
  nameField = firstField_;
  return true;
}

wxWindow* VLAddFavorite::CreateSecondControl() {
  pathField = new wxTextCtrl(this, kEditSecondFieldId, wxEmptyString, wxDefaultPosition,
                             wxSize(320, -1), 0, wxDefaultValidator, "text");
  pathField->SetToolTip(_("Path for TrueCrypt container."));
  return pathField;
}

wxWindow* VLAddFavorite::CreateSecondButton() {
  return new wxButton(this, kEditBrowseId, BrowseLabel(), wxDefaultPosition, wxDefaultSize, 0,
                      wxDefaultValidator, "button");
}

bool VLAddFavorite::TransferDataToWindow() {
  nameField->SetValue(name);
  pathField->SetValue(path);
  return true;
}

bool VLAddFavorite::TransferDataFromWindow() {
  name = nameField->GetValue();
  path = pathField->GetValue();
  return true;
}

void VLAddFavorite::OnBrowse(wxCommandEvent&) {
  wxFileDialog dialog(this, _("Truecrypt file"), ".", wxEmptyString, ContainerFileWildcard(),
                      wxFD_OPEN, wxDefaultPosition, wxDefaultSize, "filedlg");
  dialog.Centre(wxBOTH);
  NameChooserAction(dialog, _("&Select"));
  if (dialog.ShowModal() == wxID_OK) pathField->SetValue(dialog.GetPath());
}

// clang-format off
wxBEGIN_EVENT_TABLE(VLAddFavorite, ListEntryDialog)
  EVT_BUTTON(kEditBrowseId, VLAddFavorite::OnBrowse)
wxEND_EVENT_TABLE()
    // clang-format on
