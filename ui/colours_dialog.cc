#include "ui/colours_dialog.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>

#include "ui/add_colour_dialog.h"
#include "ui/dialog_layout.h"
#include "ui/ids.h"

wxIMPLEMENT_DYNAMIC_CLASS(VLColours, wxDialog);

namespace {
constexpr long kEditDialogStyle = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER;

}  // namespace

VLColours::VLColours(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                     const wxSize& size, long style) {
  Create(parent, id, title, pos, size, style);
}

bool VLColours::Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                       const wxSize& size, long style) {
  SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
  if (!wxDialog::Create(parent, id, title, pos, size, style, "dialog")) return false;
  CreateControls();
  FinishDialogLayout(this, wxSize(480, 240));
  return true;
}

void VLColours::CreateControls() {
  auto* outer = new wxBoxSizer(wxVERTICAL);
  SetSizer(outer);
  listCtrl = new wxListView(this, kDialogListId, wxDefaultPosition, wxDefaultSize,
                            wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_SORT_ASCENDING, wxDefaultValidator,
                            "listCtrl");
  listCtrl->AppendColumn(_("Name"));
  listCtrl->AppendColumn(_("Colour"));
  outer->Add(listCtrl, 1, wxEXPAND | wxALL, 5);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  outer->Add(buttons, 0, wxEXPAND | wxALL, 5);
  const struct {
    wxWindowID id;
    const char* label;
  } kButtons[] = {
      {wxID_OK, "&OK"}, {wxID_CANCEL, "&Cancel"}, {kDialogRestoreDefaultsId, "&Restore Defaults"}};
  for (const auto& button : kButtons) {
    buttons->Add(new wxButton(this, button.id, wxGetTranslation(button.label), wxDefaultPosition,
                              wxDefaultSize, 0, wxDefaultValidator, "button"),
                 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  }
}

void VLColours::Fill() {
  listCtrl->DeleteAllItems();
  SortFileColours(rules);
  for (size_t row = 0; row < rules.size(); ++row) listCtrl->InsertItem(long(row), "");
  for (size_t row = 0; row < rules.size(); ++row) {
    listCtrl->SetItem(long(row), 0, rules[row].extension);
    listCtrl->SetItem(long(row), 1, ColourToText(rules[row].colour));
  }
  listCtrl->SetColumnWidth(0, 80);
  listCtrl->SetColumnWidth(1, wxLIST_AUTOSIZE);
}

wxMenu* VLColours::BuildContextMenu() const {
  return BuildListDialogMenu(listCtrl->GetItemCount() > 0 && listCtrl->GetFirstSelected() >= 0);
}

void VLColours::OnContextMenu(wxContextMenuEvent& event) {
  wxMenu* menu = BuildContextMenu();
  PopupMenu(menu, ScreenToClient(event.GetPosition()));
  delete menu;
}

void VLColours::OnAdd(wxCommandEvent&) {
  VLAddColour dialog(this, wxID_ANY, _("Add Colour for Files"), wxDefaultPosition, wxSize(480, 160),
                     kEditDialogStyle);
  if (dialog.ShowModal() != wxID_OK) return;
  rules.push_back({dialog.extension, dialog.colour});
  Fill();
}

void VLColours::OnEdit(wxCommandEvent&) { EditSelected(); }

void VLColours::OnActivated(wxListEvent&) { EditSelected(); }

void VLColours::EditSelected() {
  const long row = listCtrl->GetFirstSelected();
  if (row < 0 || size_t(row) >= rules.size()) return;
  VLAddColour dialog(this, wxID_ANY, _("Edit Colour for Files"), wxDefaultPosition,
                     wxSize(480, 160), kEditDialogStyle);
  dialog.extension = rules[row].extension;
  dialog.colour = rules[row].colour;
  if (dialog.ShowModal() != wxID_OK) return;
  rules[row] = {dialog.extension, dialog.colour};
  Fill();
}

void VLColours::OnDelete(wxCommandEvent&) {
  const long row = listCtrl->GetFirstSelected();
  if (row < 0 || size_t(row) >= rules.size()) return;
  rules.erase(rules.begin() + row);
  Fill();
}

void VLColours::OnRestoreDefaults(wxCommandEvent&) {
  rules = DefaultFileColours();
  Fill();
}

// clang-format off
wxBEGIN_EVENT_TABLE(VLColours, wxDialog)
  EVT_CONTEXT_MENU(VLColours::OnContextMenu)
  EVT_MENU(kDialogAddId, VLColours::OnAdd)
  EVT_MENU(kDialogEditId, VLColours::OnEdit)
  EVT_MENU(kDialogDeleteId, VLColours::OnDelete)
  EVT_BUTTON(kDialogRestoreDefaultsId, VLColours::OnRestoreDefaults)
  EVT_LIST_ITEM_ACTIVATED(kDialogListId, VLColours::OnActivated)
wxEND_EVENT_TABLE()
