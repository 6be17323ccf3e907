// SPDX-License-Identifier: GPL-3.0-or-later
// The modal question asked before an import overwrites a container file: Yes, Yes to all, No,
// No to all or Cancel. One instance lives with the list and is reused for every question.
#pragma once
#include <wx/dialog.h>
#include <wx/stattext.h>

class VLConfirmFileReplace : public wxDialog {
 public:
  VLConfirmFileReplace();
  VLConfirmFileReplace(wxWindow* parent, wxWindowID id, const wxString& caption,
                       const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                       long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER);

  bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
              const wxSize& size, long style);

  // The caller puts the folder and name, the existing size and the new size here.
  wxStaticText* questionText = nullptr;
  wxStaticText* existingSizeText = nullptr;
  wxStaticText* newSizeText = nullptr;
  // Beside each size, the file's last-write time (empty when there is none).
  wxStaticText* existingTimeText = nullptr;
  wxStaticText* newTimeText = nullptr;

 private:
  void CreateControls();
  // Yes, Yes to all, No and No to all end the question with their own id.
  void OnAnswer(wxCommandEvent& event);

  wxDECLARE_DYNAMIC_CLASS(VLConfirmFileReplace);
  wxDECLARE_EVENT_TABLE();
};
