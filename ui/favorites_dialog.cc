// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/favorites_dialog.h"

#include <wx/intl.h>

#include "ui/add_favorite_dialog.h"

wxIMPLEMENT_DYNAMIC_CLASS(VLFavorites, ListEditorDialog);

VLFavorites::VLFavorites(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                         const wxSize& size, long style) {
  Create(parent, id, title, pos, size, style);
}

bool VLFavorites::Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                         const wxSize& size, long style) {
  return CreateEditor(parent, id, title, pos, size, style,
                      {{_("No."), 40}, {_("Name"), 140}, {_("Path"), 260}});
}

wxString VLFavorites::CellText(size_t row, int column) const {
  switch (column) {
    case 0:
      return wxString::Format("%zu", row + 1);
    case 1:
      return favorites[row].name;
    default:
      return favorites[row].path;
  }
}

bool VLFavorites::AddEntry() {
  VLAddFavorite dialog(this, wxID_ANY, _("Add Favorite TrueCrypt Container"), wxDefaultPosition,
                       wxSize(480, 160), kEntryDialogStyle);
  if (dialog.ShowModal() != wxID_OK) return false;
  favorites.push_back({dialog.name, dialog.path});
  return true;
}

bool VLFavorites::EditEntry(size_t row) {
  VLAddFavorite dialog(this, wxID_ANY, _("Edit Favorite TrueCrypt Container"), wxDefaultPosition,
                       wxSize(480, 160), kEntryDialogStyle);
  dialog.name = favorites[row].name;
  dialog.path = favorites[row].path;
  if (dialog.ShowModal() != wxID_OK) return false;
  favorites[row] = {dialog.name, dialog.path};
  return true;
}

void VLFavorites::DeleteEntry(size_t row) { favorites.erase(favorites.begin() + long(row)); }
