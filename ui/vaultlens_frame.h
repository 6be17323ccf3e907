// The main window: menus, the path field on the tool bar, the folder list and a status line of
// four fields (container, size, used, free). It keeps the favorites and the colour rules and
// reads and writes ./Vaultlens.ini.
#pragma once
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include <vector>

#include "prefs/favorite.h"
#include "prefs/file_colour.h"
#include "ui/temp_options_dialog.h"

class VLList;

class VaultlensFrame : public wxFrame {
 public:
  explicit VaultlensFrame(const wxString& title);
  ~VaultlensFrame() override;

  // Reads the settings file into the menus, the lists, the temporary-folder options and the
  // window placement.
  void LoadSettings();
  // Writes the check states, the placement (when kept), the favorites and the colour rules.
  void SaveSettings();
  // Replaces the favorites and their menu items and deletes their old numbered keys.
  void SetFavorites(const std::vector<Favorite>& list);
  // Replaces the colour rules, deletes their old numbered keys and lists the folder again.
  void SetFileColours(const std::vector<FileColour>& table);

  // Shows or hides the "Size" column to match `showSizes`.
  void UpdateSizeColumn();
  // Marks the title of a window whose container is open read-only, or takes the mark away.
  void ShowAccess(bool readOnly);
  // Adds " - hidden volume protected" to the title while `on`, removes it otherwise.
  void ShowHiddenProtection(bool on);

  VLList* list = nullptr;
  wxTextCtrl* pathField = nullptr;
  bool showSizes = true;
  wxMenu* favoritesMenu = nullptr;
  wxMenu* optionMenu = nullptr;
  std::vector<Favorite> favorites;
  std::vector<FileColour> fileColours;

  // The temporary-folder options (kept while the program runs) and the folder they give.
  VLOptions options;
  wxString tempDirectory;
  // Sets tempDirectory from the option "TemporaryDirectory".
  void ComputeTempDirectory();
  // Writes the four temporary-folder options (the options dialog's OK and Apply).
  void SaveTempSettings();
  void OnDeleteTempDir(wxCommandEvent& event);
  void OnTempDirOptions(wxCommandEvent& event);

  // Menu handlers, public so that tests drive them as the menu would.
  void OnOpen(wxCommandEvent& event);
  void OnOpenReadOnly(wxCommandEvent& event);
  void OnClose(wxCommandEvent& event);
  void OnQuit(wxCommandEvent& event);
  void OnManageFavorites(wxCommandEvent& event);
  void OnOpenFavorite(wxCommandEvent& event);
  void OnStayOnTop(wxCommandEvent& event);
  void OnViewFileSize(wxCommandEvent& event);
  void OnColourOptions(wxCommandEvent& event);
  void OnAbout(wxCommandEvent& event);
  void OnPathEnter(wxCommandEvent& event);
  void OnCloseWindow(wxCloseEvent& event);

 private:
  void CreateMenus();
  void CreatePathBar();
  void CreateList();
  void OnSizeChanged(wxSizeEvent& event);
  // Asks for a container file and opens it, read-only or for changes.
  void ChooseAndOpen(bool readOnly);

  wxString baseTitle_;  // the title without the read-only mark

  wxDECLARE_EVENT_TABLE();
};
