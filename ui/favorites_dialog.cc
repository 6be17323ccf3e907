#include "ui/favorites_dialog.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>

#include "ui/add_favorite_dialog.h"
#include "ui/dialog_layout.h"
#include "ui/ids.h"

wxIMPLEMENT_DYNAMIC_CLASS(VLFavorites, wxDialog);

namespace {
constexpr long kEditDialogStyle = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER;

}  // namespace

VLFavorites::VLFavorites(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                         const wxSize& size, long style) {
  Create(parent, id, title, pos, size, style);
}

bool VLFavorites::Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                         const wxSize& size, long style) {
  SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
  if (!wxDialog::Create(parent, id, title, pos, size, style, "dialog")) return false;
  CreateControls();
  FinishDialogLayout(this, wxSize(480, 240));
  return true;
}

void VLFavorites::CreateControls() {
  auto* outer = new wxBoxSizer(wxVERTICAL);
  SetSizer(outer);
  listCtrl = new wxListView(this, kDialogListId, wxDefaultPosition, wxDefaultSize,
                            wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_SORT_ASCENDING, wxDefaultValidator,
                            "listCtrl");
  listCtrl->AppendColumn(_("No."));
  listCtrl->AppendColumn(_("Name"));
  listCtrl->AppendColumn(_("Path"));
  outer->Add(listCtrl, 1, wxEXPAND | wxALL, 5);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  outer->Add(buttons, 0, wxEXPAND | wxALL, 5);
  buttons->Add(new wxButton(this, wxID_OK, _("&OK"), wxDefaultPosition, wxDefaultSize, 0,
                            wxDefaultValidator, "button"),
               0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  buttons->Add(new wxButton(this, wxID_CANCEL, _("&Cancel"), wxDefaultPosition, wxDefaultSize, 0,
                            wxDefaultValidator, "button"),
               0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
}

void VLFavorites::Fill() {
  listCtrl->DeleteAllItems();
  for (size_t row = 0; row < favorites.size(); ++row) listCtrl->InsertItem(long(row), "");
  for (size_t row = 0; row < favorites.size(); ++row) {
    listCtrl->SetItem(long(row), 0, wxString::Format("%zu", row + 1));
    listCtrl->SetItem(long(row), 1, favorites[row].name);
    listCtrl->SetItem(long(row), 2, favorites[row].path);
  }
  listCtrl->SetColumnWidth(0, 40);
  listCtrl->SetColumnWidth(1, 80);
  listCtrl->SetColumnWidth(2, wxLIST_AUTOSIZE);
}

wxMenu* VLFavorites::BuildContextMenu() const {
  return BuildListDialogMenu(listCtrl->GetItemCount() > 0 && listCtrl->GetFirstSelected() >= 0);
}

void VLFavorites::OnContextMenu(wxContextMenuEvent& event) {
  wxMenu* menu = BuildContextMenu();
  PopupMenu(menu, ScreenToClient(event.GetPosition()));
  delete menu;
}

void VLFavorites::OnAdd(wxCommandEvent&) {
  VLAddFavorite dialog(this, wxID_ANY, _("Add Favorite TrueCrypt Container"), wxDefaultPosition,
                       wxSize(480, 160), kEditDialogStyle);
  if (dialog.ShowModal() != wxID_OK) return;
  favorites.push_back({dialog.name, dialog.path});
  Fill();
}

void VLFavorites::OnEdit(wxCommandEvent&) { EditSelected(); }

void VLFavorites::OnActivated(wxListEvent&) { EditSelected(); }

void VLFavorites::EditSelected() {
  const long row = listCtrl->GetFirstSelected();
  if (row < 0 || size_t(row) >= favorites.size()) return;
  VLAddFavorite dialog(this, wxID_ANY, _("Edit Favorite TrueCrypt Container"), wxDefaultPosition,
                       wxSize(480, 160), kEditDialogStyle);
  dialog.name = favorites[row].name;
  dialog.path = favorites[row].path;
  if (dialog.ShowModal() != wxID_OK) return;
  favorites[row] = {dialog.name, dialog.path};
  Fill();
}

void VLFavorites::OnDelete(wxCommandEvent&) {
  const long row = listCtrl->GetFirstSelected();
  if (row < 0 || size_t(row) >= favorites.size()) return;
  favorites.erase(favorites.begin() + row);
  Fill();
}

// clang-format off
wxBEGIN_EVENT_TABLE(VLFavorites, wxDialog)
  EVT_CONTEXT_MENU(VLFavorites::OnContextMenu)
  EVT_MENU(kDialogAddId, VLFavorites::OnAdd)
  EVT_MENU(kDialogEditId, VLFavorites::OnEdit)
  EVT_MENU(kDialogDeleteId, VLFavorites::OnDelete)
  EVT_LIST_ITEM_ACTIVATED(kDialogListId, VLFavorites::OnActivated)
wxEND_EVENT_TABLE()
