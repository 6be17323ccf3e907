#include "ui/colours_dialog.h"

#include <wx/intl.h>

#include "ui/add_colour_dialog.h"
#include "ui/ids.h"

wxIMPLEMENT_DYNAMIC_CLASS(VLColours, ListEditorDialog);

VLColours::VLColours(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                     const wxSize& size, long style) {
  Create(parent, id, title, pos, size, style);
}

bool VLColours::Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                       const wxSize& size, long style) {
  return CreateEditor(parent, id, title, pos, size, style,
                      {{_("Name"), 80}, {_("Colour"), wxLIST_AUTOSIZE}},
                      {{kDialogRestoreDefaultsId, _("&Restore Defaults")}});
}

wxString VLColours::CellText(size_t row, int column) const {
  return column == 0 ? rules[row].extension : ColourToText(rules[row].colour);
}

void VLColours::PrepareRows() { SortFileColours(rules); }

bool VLColours::AddEntry() {
  VLAddColour dialog(this, wxID_ANY, _("Add Colour for Files"), wxDefaultPosition, wxSize(480, 160),
                     kEntryDialogStyle);
  if (dialog.ShowModal() != wxID_OK) return false;
  rules.push_back({dialog.extension, dialog.colour});
  return true;
}

bool VLColours::EditEntry(size_t row) {
  VLAddColour dialog(this, wxID_ANY, _("Edit Colour for Files"), wxDefaultPosition,
                     wxSize(480, 160), kEntryDialogStyle);
  dialog.extension = rules[row].extension;
  dialog.colour = rules[row].colour;
  if (dialog.ShowModal() != wxID_OK) return false;
  rules[row] = {dialog.extension, dialog.colour};
  return true;
}

void VLColours::DeleteEntry(size_t row) { rules.erase(rules.begin() + long(row)); }

void VLColours::OnRestoreDefaults(wxCommandEvent&) {
  rules = DefaultFileColours();
  Fill();
}

// clang-format off
wxBEGIN_EVENT_TABLE(VLColours, ListEditorDialog)
  EVT_BUTTON(kDialogRestoreDefaultsId, VLColours::OnRestoreDefaults)
wxEND_EVENT_TABLE()
    // clang-format on
