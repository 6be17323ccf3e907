#include "ui/add_colour_dialog.h"

#include <wx/intl.h>

#include "ui/ids.h"

wxIMPLEMENT_DYNAMIC_CLASS(VLAddColour, ListEntryDialog);

VLAddColour::VLAddColour(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                         const wxSize& size, long style) {
  Create(parent, id, title, pos, size, style);
}

bool VLAddColour::Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                         const wxSize& size, long style) {
  if (!CreateEntry(parent, id, title, pos, size, style, _("File extension"), _("File extension."),
                   _("Colour"))) {
    return false;
  }
  extensionField = firstField_;
  return true;
}

void VLAddColour::AddSecondControls(wxBoxSizer* row, int flags) {
  colourPicker = new wxColourPickerCtrl(this, kEditSecondFieldId, *wxBLACK, wxDefaultPosition,
                                        wxDefaultSize, wxCLRP_USE_TEXTCTRL | wxCLRP_SHOW_LABEL,
                                        wxDefaultValidator, "colourpicker");
  colourPicker->SetToolTip(_("Colour for file extension."));
  row->Add(colourPicker, 1, flags, 5);
}

bool VLAddColour::TransferDataToWindow() {
  extensionField->SetValue(extension);
  // A rule read from unrecognised text has no colour; the picker then starts at black.
  colourPicker->SetColour(colour.IsOk() ? colour : *wxBLACK);
  return true;
}

bool VLAddColour::TransferDataFromWindow() {
  extension = extensionField->GetValue();
  colour = colourPicker->GetColour();
  return true;
}
