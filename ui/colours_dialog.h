// SPDX-License-Identifier: GPL-3.0-or-later
// Manages the colour rules: a list of extension and colour (a swatch), sorted by extension
// (ListEditorDialog), with a button that brings back the built-in table. The dialog works on its
// own copy; the caller applies it only after OK.
#pragma once
#include <vector>

#include "prefs/file_colour.h"
#include "ui/list_editor_dialog.h"

class VLColours : public ListEditorDialog {
 public:
  VLColours() = default;
  VLColours(wxWindow* parent, wxWindowID id, const wxString& title,
            const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(480, -1),
            long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER);
  bool Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
              const wxSize& size, long style);

  std::vector<FileColour> rules;  // the working copy; rows: extension, colour

 protected:
  size_t RowCount() const override { return rules.size(); }
  wxString CellText(size_t row, int column) const override;  // extension, "#rrggbb"
  int CellImage(size_t row, int column) const override;      // the colour's swatch
  void PrepareRows() override;  // sorts the rules by extension and draws their swatches
  bool AddEntry() override;
  bool EditEntry(size_t row) override;
  void DeleteEntry(size_t row) override;

 private:
  void OnRestoreDefaults(wxCommandEvent& event);

  wxDECLARE_DYNAMIC_CLASS(VLColours);
  wxDECLARE_EVENT_TABLE();
};
