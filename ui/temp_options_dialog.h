// SPDX-License-Identifier: GPL-3.0-or-later
// The temporary-folder options dialog. It lives as long as the main window and holds the four
// option values while the program runs. It neither reads nor writes the settings file: the
// window gives it the stored values and saves them when the user confirms (onConfirm).
#pragma once
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <functional>

#include "prefs/temp_settings.h"

enum OptionsDialogId {
  kOptionsFolderFieldId = 10000,
  kOptionsFolderBrowseId = 10001,
  kOptionsMethodChoiceId = 10002,
  kOptionsEraserPathId = 10003,
  kOptionsEraserBrowseId = 10004,
  kOptionsEraserArgumentsId = 10005,
  kOptionsRestoreDefaultsId = 10006,
};

class VLOptions : public wxDialog {
 public:
  VLOptions();
  VLOptions(wxWindow* parent, wxWindowID id, const wxString& title,
            const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(480, -1),
            long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER);

  bool Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
              const wxSize& size, long style);

  bool TransferDataToWindow() override;
  bool TransferDataFromWindow() override;

  wxString temporaryDirectory = kDefaultTemporaryDirectory;
  int deleteTempMethod = kDefaultDeleteTempMethod;
  wxString eraserCommandline = kDefaultEraserCommandline;
  wxString eraserArguments = kDefaultEraserArguments;

  // The four values, and setting them (the controls follow at the next showing).
  TempSettings Values() const;
  void SetValues(const TempSettings& settings);
  // Called after OK or Apply has taken the controls' contents into the values.
  std::function<void()> onConfirm;

  wxTextCtrl* folderField = nullptr;
  wxChoice* methodChoice = nullptr;
  wxTextCtrl* eraserPathField = nullptr;
  wxTextCtrl* eraserArgumentsField = nullptr;
  // The Eraser program's call as it will be made, following the fields; and what is wrong with
  // the input after OK or Apply refused it (hidden while nothing is).
  wxStaticText* eraserCallText = nullptr;
  // The folder the copies go to, as the folder field gives it: the default's real path too.
  wxStaticText* folderPathText = nullptr;
  wxStaticText* problemText = nullptr;

  // Button handlers, public so that tests drive them as the buttons would.
  void OnBrowseFolder(wxCommandEvent& event);
  void OnBrowseEraser(wxCommandEvent& event);
  void OnRestoreDefaults(wxCommandEvent& event);
  // OK and Apply: refuse a temporary folder that cannot be created and the Eraser method without
  // a program (the reason shown in the dialog); otherwise take the controls' contents and tell
  // onConfirm; OK then closes.
  void OnConfirm(wxCommandEvent& event);

 private:
  void CreateControls();
  void UpdateEraserCall();
  // Makes the dialog large enough for its contents (a longer text, a problem shown).
  void GrowToFit();
  // What is wrong with the controls' contents, or an empty text.
  wxString InputProblem() const;

  wxDECLARE_DYNAMIC_CLASS(VLOptions);
  wxDECLARE_EVENT_TABLE();
};
