// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/list_editor_dialog.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>

#include <algorithm>

#include "ui/dialog_layout.h"
#include "ui/ids.h"

wxIMPLEMENT_ABSTRACT_CLASS(ListEditorDialog, wxDialog);

bool ListEditorDialog::CreateEditor(wxWindow* parent, wxWindowID id, const wxString& title,
                                    const wxPoint& pos, const wxSize& size, long style,
                                    const std::vector<Column>& columns,
                                    const std::vector<Button>& extraButtons) {
  SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
  if (!wxDialog::Create(parent, id, title, pos, size, style, "dialog")) return false;
  auto* outer = new wxBoxSizer(wxVERTICAL);
  SetSizer(outer);
  listCtrl = new wxListView(this, kDialogListId, wxDefaultPosition, wxDefaultSize,
                            wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_SORT_ASCENDING, wxDefaultValidator,
                            "listCtrl");
  for (const Column& column : columns) {
    listCtrl->AppendColumn(column.title);
    widths_.push_back(column.width);
  }
  outer->Add(listCtrl, 1, wxEXPAND | wxALL, 5);

  // The commands on the rows at the left, then the answers at the right.
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  outer->Add(buttons, 0, wxEXPAND | wxALL, 5);
  auto addButton = [&](const Button& button) {
    buttons->Add(new wxButton(this, button.id, button.label, wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "button"),
                 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  };
  std::vector<Button> commands = {{kDialogAddId, _(L"&Add\u2026")},
                                  {kDialogEditId, _(L"&Edit\u2026")},
                                  {kDialogDeleteId, _("&Delete")}};
  commands.insert(commands.end(), extraButtons.begin(), extraButtons.end());
  for (const Button& button : commands) addButton(button);
  buttons->AddStretchSpacer();
  for (const Button& button : {Button{wxID_OK, _("&OK")}, Button{wxID_CANCEL, _("&Cancel")}})
    addButton(button);
  UpdateButtons();
  FinishDialogLayout(this, wxSize(480, 240));
  return true;
}

void ListEditorDialog::UpdateButtons() {
  const bool selected = SelectedRow().has_value();
  for (const int id : {kDialogEditId, kDialogDeleteId}) {
    if (wxWindow* button = FindWindow(id)) button->Enable(selected);
  }
}

void ListEditorDialog::Fill() {
  listCtrl->DeleteAllItems();
  PrepareRows();
  const size_t rows = RowCount();
  for (size_t row = 0; row < rows; ++row) listCtrl->InsertItem(long(row), "");
  for (size_t row = 0; row < rows; ++row) {
    for (int column = 0; column < int(widths_.size()); ++column) {
      listCtrl->SetItem(long(row), column, CellText(row, column));
    }
  }
  for (size_t row = 0; row < rows; ++row) {
    for (int column = 0; column < int(widths_.size()); ++column) {
      const int image = CellImage(row, column);
      if (image >= 0) listCtrl->SetItemColumnImage(long(row), column, image);
    }
  }
  // Every column as wide as its widest text and its title, and at least its own width.
  for (int column = 0; column < int(widths_.size()); ++column) {
    listCtrl->SetColumnWidth(column, wxLIST_AUTOSIZE);
    const int content = listCtrl->GetColumnWidth(column);
    listCtrl->SetColumnWidth(column, wxLIST_AUTOSIZE_USEHEADER);
    const int header = listCtrl->GetColumnWidth(column);
    listCtrl->SetColumnWidth(column, std::max({content, header, widths_[column]}));
  }
  UpdateButtons();
}

wxMenu* ListEditorDialog::BuildContextMenu() const {
  return BuildListDialogMenu(listCtrl->GetItemCount() > 0 && listCtrl->GetFirstSelected() >= 0);
}

std::optional<size_t> ListEditorDialog::SelectedRow() const {
  const long row = listCtrl->GetFirstSelected();
  if (row < 0 || size_t(row) >= RowCount()) return std::nullopt;
  return size_t(row);
}

void ListEditorDialog::OnContextMenu(wxContextMenuEvent& event) {
  wxMenu* menu = BuildContextMenu();
  PopupMenu(menu, ScreenToClient(event.GetPosition()));
  delete menu;
}

void ListEditorDialog::OnAdd(wxCommandEvent&) {
  if (AddEntry()) Fill();
}

void ListEditorDialog::OnEdit(wxCommandEvent&) { EditSelected(); }

void ListEditorDialog::OnActivated(wxListEvent&) { EditSelected(); }

void ListEditorDialog::OnSelectionChanged(wxListEvent& event) {
  UpdateButtons();
  event.Skip();
}

void ListEditorDialog::EditSelected() {
  const std::optional<size_t> row = SelectedRow();
  if (row && EditEntry(*row)) Fill();
}

void ListEditorDialog::OnDelete(wxCommandEvent&) {
  const std::optional<size_t> row = SelectedRow();
  if (!row) return;
  DeleteEntry(*row);
  Fill();
}

// clang-format off
wxBEGIN_EVENT_TABLE(ListEditorDialog, wxDialog)
  EVT_CONTEXT_MENU(ListEditorDialog::OnContextMenu)
  EVT_MENU(kDialogAddId, ListEditorDialog::OnAdd)
  EVT_MENU(kDialogEditId, ListEditorDialog::OnEdit)
  EVT_MENU(kDialogDeleteId, ListEditorDialog::OnDelete)
  EVT_BUTTON(kDialogAddId, ListEditorDialog::OnAdd)
  EVT_BUTTON(kDialogEditId, ListEditorDialog::OnEdit)
  EVT_BUTTON(kDialogDeleteId, ListEditorDialog::OnDelete)
  EVT_LIST_ITEM_ACTIVATED(kDialogListId, ListEditorDialog::OnActivated)
  EVT_LIST_ITEM_SELECTED(kDialogListId, ListEditorDialog::OnSelectionChanged)
  EVT_LIST_ITEM_DESELECTED(kDialogListId, ListEditorDialog::OnSelectionChanged)
wxEND_EVENT_TABLE()
    // clang-format on
