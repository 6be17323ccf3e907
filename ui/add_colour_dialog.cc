#include "ui/add_colour_dialog.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "ui/dialog_layout.h"
#include "ui/ids.h"

wxIMPLEMENT_DYNAMIC_CLASS(VLAddColour, wxDialog);

VLAddColour::VLAddColour(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                         const wxSize& size, long style) {
  Create(parent, id, title, pos, size, style);
}

bool VLAddColour::Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                         const wxSize& size, long style) {
  SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
  if (!wxDialog::Create(parent, id, title, pos, size, style, "dialog")) return false;
  CreateControls();
  FinishDialogLayout(this, wxSize(480, 160));
  return true;
}

void VLAddColour::CreateControls() {
  auto* outer = new wxBoxSizer(wxVERTICAL);
  SetSizer(outer);
  auto* inner = new wxBoxSizer(wxVERTICAL);
  outer->Add(inner, 1, wxEXPAND | wxALL, 5);
  const int centred = wxALIGN_CENTER_VERTICAL | wxALL;

  auto* extensionRow = new wxBoxSizer(wxHORIZONTAL);
  inner->Add(extensionRow, 1, wxEXPAND | wxALL, 5);
  extensionRow->Add(new wxStaticText(this, wxID_STATIC, _("File extension"), wxDefaultPosition,
                                     wxDefaultSize, 0, "staticText"),
                    0, centred, 5);
  extensionField = new wxTextCtrl(this, kEditFirstFieldId, wxEmptyString, wxDefaultPosition,
                                  wxDefaultSize, 0, wxDefaultValidator, "text");
  extensionField->SetToolTip(_("File extension."));
  extensionRow->Add(extensionField, 1, centred, 5);

  auto* colourRow = new wxBoxSizer(wxHORIZONTAL);
  inner->Add(colourRow, 1, wxEXPAND | wxALL, 5);
  colourRow->Add(new wxStaticText(this, wxID_STATIC, _("Colour"), wxDefaultPosition, wxDefaultSize,
                                  0, "staticText"),
                 0, centred, 5);
  colourPicker = new wxColourPickerCtrl(this, kEditSecondFieldId, *wxBLACK, wxDefaultPosition,
                                        wxDefaultSize, wxCLRP_USE_TEXTCTRL | wxCLRP_SHOW_LABEL,
                                        wxDefaultValidator, "colourpicker");
  colourPicker->SetToolTip(_("Colour for file extension."));
  colourRow->Add(colourPicker, 1, centred, 5);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  inner->Add(buttons, 0, wxEXPAND | wxALL, 5);
  buttons->Add(new wxButton(this, wxID_OK, _("&Ok"), wxDefaultPosition, wxDefaultSize, 0,
                            wxDefaultValidator, "button"),
               0, centred, 5);
  buttons->Add(new wxButton(this, wxID_CANCEL, _("&Cancel"), wxDefaultPosition, wxDefaultSize, 0,
                            wxDefaultValidator, "button"),
               0, centred, 5);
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
