// SPDX-License-Identifier: GPL-3.0-or-later
// Manages the favorite containers: a list of number, name and path (ListEditorDialog). The
// dialog works on its own copy; the caller applies it only after OK.
#pragma once
#include <vector>

#include "prefs/favorite.h"
#include "ui/list_editor_dialog.h"

class VLFavorites : public ListEditorDialog {
 public:
  VLFavorites() = default;
  VLFavorites(wxWindow* parent, wxWindowID id, const wxString& title,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(480, -1),
              long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER);
  bool Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
              const wxSize& size, long style);

  std::vector<Favorite> favorites;  // the working copy; rows: number from 1, name, path

 protected:
  size_t RowCount() const override { return favorites.size(); }
  wxString CellText(size_t row, int column) const override;
  bool AddEntry() override;
  bool EditEntry(size_t row) override;
  void DeleteEntry(size_t row) override;

 private:
  wxDECLARE_DYNAMIC_CLASS(VLFavorites);
};
