// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/add_colour_dialog.h"

#include <wx/intl.h>

#include "prefs/file_colour.h"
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

wxWindow* VLAddColour::CreateSecondControl() {
  colourPicker = new wxColourPickerCtrl(this, kEditSecondFieldId, *wxBLACK, wxDefaultPosition,
                                        wxDefaultSize, wxCLRP_USE_TEXTCTRL | wxCLRP_SHOW_LABEL,
                                        wxDefaultValidator, "colourpicker");
  colourPicker->SetToolTip(_("Colour for file extension."));
  return colourPicker;
}

bool VLAddColour::TransferDataToWindow() {
  extensionField->SetValue(extension);
  // A rule read from unrecognised text has no colour; the picker then starts at black.
  colourPicker->SetColour(colour.IsOk() ? colour : *wxBLACK);
  return true;
}

bool VLAddColour::TransferDataFromWindow() {
  // Extensions are kept as the listing compares them: lower case, without the dot.
  wxString typed = extensionField->GetValue();
  typed.Trim(true).Trim(false);
  while (typed.StartsWith(".")) typed.Remove(0, 1);
  typed.MakeLower();
  if (typed.find_first_of(L"./\\ \t*?") != wxString::npos) {
    ShowProblem(_(L"Type the extension without dots or spaces, for example \u201ctxt\u201d."));
    extensionField->SetFocus();
    return false;
  }
  // The picker keeps its last good colour while its text says something else: the text counts.
  const wxTextCtrl* text = colourPicker->GetTextCtrl();
  const wxString colourText = text != nullptr ? text->GetValue().Strip(wxString::both) : "";
  const wxColour chosen = text != nullptr ? ColourFromText(colourText) : colourPicker->GetColour();
  if (!chosen.IsOk()) {
    ShowProblem(wxString::Format(_(L"\u201c%s\u201d is not a colour. Type a name such as "
                                   L"\u201cblue\u201d or a code such as \u201c#1e90ff\u201d, "
                                   L"or choose one with the button."),
                                 colourText));
    return false;
  }
  extension = typed;
  colour = chosen;
  ShowProblem("");
  return true;
}
