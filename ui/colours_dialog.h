// Manages the colour rules: a list of extension and colour, sorted by extension, edited through
// a pop-up menu, with a button that brings back the built-in table. The dialog works on its own
// copy; the caller applies it only after OK.
#pragma once
#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/menu.h>

#include <vector>

#include "prefs/file_colour.h"

class VLColours : public wxDialog {
 public:
  VLColours() = default;
  VLColours(wxWindow* parent, wxWindowID id, const wxString& title,
            const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(480, -1),
            long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER);
  bool Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
              const wxSize& size, long style);

  // Sorts the working copy by extension and rebuilds the rows from it.
  void Fill();
  wxMenu* BuildContextMenu() const;

  std::vector<FileColour> rules;  // the working copy
  wxListView* listCtrl = nullptr;

 private:
  void CreateControls();
  void OnContextMenu(wxContextMenuEvent& event);
  void OnAdd(wxCommandEvent& event);
  void OnEdit(wxCommandEvent& event);
  void OnDelete(wxCommandEvent& event);
  void OnRestoreDefaults(wxCommandEvent& event);
  void OnActivated(wxListEvent& event);
  void EditSelected();

  wxDECLARE_DYNAMIC_CLASS(VLColours);
  wxDECLARE_EVENT_TABLE();
};
