// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/colours_dialog.h"

#include <wx/dcmemory.h>
#include <wx/imaglist.h>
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
                      {{_("Extension"), 100}, {_("Colour"), 140}},
                      {{kDialogRestoreDefaultsId, _("&Restore Defaults")}});
}

wxString VLColours::CellText(size_t row, int column) const {
  if (column == 0) return rules[row].extension;
  const wxColour& colour = rules[row].colour;
  return colour.IsOk() ? colour.GetAsString(wxC2S_HTML_SYNTAX) : wxString(_("(none)"));
}

int VLColours::CellImage(size_t row, int column) const {
  return column == 1 && rules[row].colour.IsOk() ? int(row) : -1;
}

void VLColours::PrepareRows() {
  SortFileColours(rules);
  // One swatch per rule, at the rule's row; a rule without a colour gets an empty one.
  const wxSize size = FromDIP(wxSize(28, 14));
  auto* swatches = new wxImageList(size.x, size.y);
  for (const FileColour& rule : rules) {
    wxBitmap swatch(size);
    {
      wxMemoryDC dc(swatch);
      dc.SetBackground(*wxWHITE_BRUSH);
      dc.Clear();
      if (rule.colour.IsOk()) {
        dc.SetBrush(wxBrush(rule.colour));
        dc.SetPen(*wxGREY_PEN);
        dc.DrawRectangle(0, 0, size.x, size.y);
      }
    }
    swatches->Add(swatch);
  }
  listCtrl->AssignImageList(swatches, wxIMAGE_LIST_SMALL);
}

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
