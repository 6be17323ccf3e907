// The temporary-folder options dialog. It lives as long as the main window and holds the four
// option values while the program runs: it reads them from ./Vaultlens.ini when it is created
// and writes them back when it is destroyed.
#pragma once
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

#include "temp/temp_directory.h"

enum OptionsDialogId {
  kOptionsFolderFieldId = 10000,
  kOptionsFolderBrowseId = 10001,
  kOptionsMethodChoiceId = 10002,
  kOptionsEraserPathId = 10003,
  kOptionsEraserBrowseId = 10004,
  kOptionsEraserArgumentsId = 10005,
  kOptionsRestoreDefaultsId = 10006,
};

// Settings keys and their defaults.
inline constexpr const char* kTemporaryDirectoryKey = "TemporaryDirectory";
inline constexpr const char* kDeleteTempMethodKey = "DeleteTempMethod";
inline constexpr const char* kEraserCommandlineKey = "EraserCommandline";
inline constexpr const char* kEraserArgumentsKey = "EraserArguments";
inline constexpr const char* kDefaultTemporaryDirectory = ".";
inline constexpr int kDefaultDeleteTempMethod = SecureDelete;
inline constexpr const char* kDefaultEraserCommandline = "./eraserd.exe";
inline constexpr const char* kDefaultEraserArguments = "-passes 7 -silent";

class VLOptions : public wxDialog {
 public:
  VLOptions();
  VLOptions(wxWindow* parent, wxWindowID id, const wxString& title,
            const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(480, -1),
            long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER);
  // Takes the controls' contents, as Apply would, and writes the four keys.
  ~VLOptions() override;

  bool Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
              const wxSize& size, long style);

  bool TransferDataToWindow() override;
  bool TransferDataFromWindow() override;

  wxString temporaryDirectory = kDefaultTemporaryDirectory;
  int deleteTempMethod = kDefaultDeleteTempMethod;
  wxString eraserCommandline = kDefaultEraserCommandline;
  wxString eraserArguments = kDefaultEraserArguments;

  wxTextCtrl* folderField = nullptr;
  wxChoice* methodChoice = nullptr;
  wxTextCtrl* eraserPathField = nullptr;
  wxTextCtrl* eraserArgumentsField = nullptr;

  // Button handlers, public so that tests drive them as the buttons would.
  void OnBrowseFolder(wxCommandEvent& event);
  void OnBrowseEraser(wxCommandEvent& event);
  void OnRestoreDefaults(wxCommandEvent& event);

 private:
  void CreateControls();
  void ReadSettings();
  void WriteSettings();

  wxDECLARE_DYNAMIC_CLASS(VLOptions);
  wxDECLARE_EVENT_TABLE();
};
