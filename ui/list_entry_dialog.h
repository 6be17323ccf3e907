// SPDX-License-Identifier: GPL-3.0-or-later
// The shape shared by the add and edit dialogs of the list dialogs: two labelled rows in a grid,
// a text field in the first and a control that the subclass makes in the second (with an
// optional button after it), a line for what is wrong with the input, then "&Ok" and "&Cancel".
// The values move between the controls and the subclass's members through TransferDataToWindow
// / TransferDataFromWindow; a subclass that refuses the input says why with ShowProblem and
// returns false, and the dialog stays open.
#pragma once
#include <wx/dialog.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

class ListEntryDialog : public wxDialog {
 public:
  // What is wrong with the input, shown under the fields (hidden while nothing is).
  wxStaticText* problemText = nullptr;

 protected:
  ListEntryDialog() = default;
  // Creates the dialog; the first row is `firstLabel` and a text field (id kEditFirstFieldId)
  // with the tool tip `firstTip`, the second row `secondLabel` and CreateSecondControl, followed
  // by CreateSecondButton when it makes one.
  bool CreateEntry(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                   const wxSize& size, long style, const wxString& firstLabel,
                   const wxString& firstTip, const wxString& secondLabel);
  virtual wxWindow* CreateSecondControl() = 0;
  virtual wxWindow* CreateSecondButton() { return nullptr; }
  // Shows `problem` under the fields, or hides the line for an empty text.
  void ShowProblem(const wxString& problem);

  wxTextCtrl* firstField_ = nullptr;

 private:
  wxDECLARE_ABSTRACT_CLASS(ListEntryDialog);
};
