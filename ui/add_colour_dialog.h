// SPDX-License-Identifier: GPL-3.0-or-later
// Adds or edits one colour rule: a file extension and its colour (ListEntryDialog).
#pragma once
#include <wx/clrpicker.h>

#include "ui/list_entry_dialog.h"

class VLAddColour : public ListEntryDialog {
 public:
  VLAddColour() = default;
  VLAddColour(wxWindow* parent, wxWindowID id, const wxString& title,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(480, 160),
              long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER);
  bool Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
              const wxSize& size, long style);

  bool TransferDataToWindow() override;    // field <- extension, picker <- colour
  // extension, colour <- field, picker. The extension is taken lower-cased and without leading
  // dots; one with a dot, a space or a slash inside, and a colour text that names no colour,
  // are refused (false, the problem shown in the dialog).
  bool TransferDataFromWindow() override;

  wxString extension;
  wxColour colour = *wxBLACK;
  wxTextCtrl* extensionField = nullptr;
  wxColourPickerCtrl* colourPicker = nullptr;

 protected:
  wxWindow* CreateSecondControl() override;

 private:
  wxDECLARE_DYNAMIC_CLASS(VLAddColour);
};
