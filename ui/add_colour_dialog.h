// Adds or edits one colour rule: a file extension and its colour.
#pragma once
#include <wx/clrpicker.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

class VLAddColour : public wxDialog {
 public:
  VLAddColour() = default;
  VLAddColour(wxWindow* parent, wxWindowID id, const wxString& title,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(480, 160),
              long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER);
  bool Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
              const wxSize& size, long style);

  bool TransferDataToWindow() override;    // field <- extension, picker <- colour
  bool TransferDataFromWindow() override;  // extension, colour <- field, picker; never refuses

  wxString extension;
  wxColour colour = *wxBLACK;
  wxTextCtrl* extensionField = nullptr;
  wxColourPickerCtrl* colourPicker = nullptr;

 private:
  void CreateControls();

  wxDECLARE_DYNAMIC_CLASS(VLAddColour);
};
