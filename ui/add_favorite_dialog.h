// SPDX-License-Identifier: GPL-3.0-or-later
// Adds or edits one favorite: its name and the container's path, with a browse button
// (ListEntryDialog).
#pragma once
#include "ui/list_entry_dialog.h"

class VLAddFavorite : public ListEntryDialog {
 public:
  VLAddFavorite() = default;
  VLAddFavorite(wxWindow* parent, wxWindowID id, const wxString& title,
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(480, 160),
                long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER);
  bool Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
              const wxSize& size, long style);

  bool TransferDataToWindow() override;    // fields <- name, path
  bool TransferDataFromWindow() override;  // name, path <- fields; never refuses

  wxString name;
  wxString path;
  wxTextCtrl* nameField = nullptr;
  wxTextCtrl* pathField = nullptr;

 protected:
  wxWindow* CreateSecondControl() override;  // the path field
  wxWindow* CreateSecondButton() override;   // "Browse…"

 private:
  void OnBrowse(wxCommandEvent& event);

  wxDECLARE_DYNAMIC_CLASS(VLAddFavorite);
  wxDECLARE_EVENT_TABLE();
};
