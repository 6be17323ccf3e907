// The shape shared by the add and edit dialogs of the list dialogs: two labelled rows, a text
// field in the first and a control that the subclass adds in the second, then "&Ok" and
// "&Cancel". The values move between the controls and the subclass's members through
// TransferDataToWindow / TransferDataFromWindow, which never refuse.
#pragma once
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

class ListEntryDialog : public wxDialog {
 protected:
  ListEntryDialog() = default;
  // Creates the dialog; the first row is `firstLabel` and a text field (id kEditFirstFieldId)
  // with the tool tip `firstTip`, the second row `secondLabel` and AddSecondControls.
  bool CreateEntry(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                   const wxSize& size, long style, const wxString& firstLabel,
                   const wxString& firstTip, const wxString& secondLabel);
  // Adds the second row's controls after its label, each with the sizer flags `flags`.
  virtual void AddSecondControls(wxBoxSizer* row, int flags) = 0;

  wxTextCtrl* firstField_ = nullptr;

 private:
  wxDECLARE_ABSTRACT_CLASS(ListEntryDialog);
};
