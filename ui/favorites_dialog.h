// Manages the favorite containers: a list of number, name and path, edited through a pop-up
// menu. The dialog works on its own copy; the caller applies it only after OK.
#pragma once
#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/menu.h>

#include <vector>

#include "prefs/favorite.h"

class VLFavorites : public wxDialog {
 public:
  VLFavorites() = default;
  VLFavorites(wxWindow* parent, wxWindowID id, const wxString& title,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(480, -1),
              long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER);
  bool Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
              const wxSize& size, long style);

  // Rebuilds the rows from `favorites`: number from 1, name, path.
  void Fill();
  // The pop-up menu for the current selection (the caller owns it).
  wxMenu* BuildContextMenu() const;

  std::vector<Favorite> favorites;  // the working copy
  wxListView* listCtrl = nullptr;

 private:
  void CreateControls();
  void OnContextMenu(wxContextMenuEvent& event);
  void OnAdd(wxCommandEvent& event);
  void OnEdit(wxCommandEvent& event);
  void OnDelete(wxCommandEvent& event);
  void OnActivated(wxListEvent& event);
  void EditSelected();

  wxDECLARE_DYNAMIC_CLASS(VLFavorites);
  wxDECLARE_EVENT_TABLE();
};
