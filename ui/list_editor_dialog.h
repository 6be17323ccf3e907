// SPDX-License-Identifier: GPL-3.0-or-later
// The shape shared by the list dialogs (favorites, colour rules): a single-selection list with
// fixed columns, edited through the buttons Add, Edit and Delete (Edit and Delete only with a
// selected row), the same commands in a pop-up menu, or by activating a row; any extra buttons
// follow Delete, and OK and Cancel sit at the right. The dialog works on its owner's working copy;
// the caller applies that copy only after OK. Subclasses say what the rows hold and how one
// entry is added, edited and deleted.
#pragma once
#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/menu.h>

#include <optional>
#include <vector>

class ListEditorDialog : public wxDialog {
 public:
  struct Column {
    wxString title;  // translated
    int width;       // the least width in pixels; wider when a text or the title needs it
  };
  struct Button {
    wxWindowID id;
    wxString label;  // translated
  };

  // Rebuilds the rows from the working copy (after PrepareRows).
  void Fill();
  // The pop-up menu for the current selection (the caller owns it).
  wxMenu* BuildContextMenu() const;

  wxListView* listCtrl = nullptr;

 protected:
  ListEditorDialog() = default;
  // Creates the dialog with `columns` and the buttons Add, Edit, Delete, `extraButtons`, OK and
  // Cancel.
  bool CreateEditor(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                    const wxSize& size, long style, const std::vector<Column>& columns,
                    const std::vector<Button>& extraButtons = {});

  virtual size_t RowCount() const = 0;
  virtual wxString CellText(size_t row, int column) const = 0;
  // The image (in the list's small image list) shown before a cell's text, or -1 for none.
  virtual int CellImage(size_t /*row*/, int /*column*/) const { return -1; }
  // Puts the working copy in the order shown; nothing by default.
  virtual void PrepareRows() {}
  // Asks for a new entry and appends it; false when the user cancelled.
  virtual bool AddEntry() = 0;
  // Asks for the new value of the entry at `row`; false when the user cancelled.
  virtual bool EditEntry(size_t row) = 0;
  virtual void DeleteEntry(size_t row) = 0;

  // The selected row, or nothing when no row of the working copy is selected.
  std::optional<size_t> SelectedRow() const;

 private:
  void OnContextMenu(wxContextMenuEvent& event);
  void OnAdd(wxCommandEvent& event);
  void OnEdit(wxCommandEvent& event);
  void OnDelete(wxCommandEvent& event);
  void OnActivated(wxListEvent& event);
  void OnSelectionChanged(wxListEvent& event);
  void EditSelected();
  void UpdateButtons();

  std::vector<int> widths_;  // of the columns, applied after each fill

  wxDECLARE_ABSTRACT_CLASS(ListEditorDialog);
  wxDECLARE_EVENT_TABLE();
};

// The style of the add and edit dialogs that the list dialogs open.
inline constexpr long kEntryDialogStyle = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER;
