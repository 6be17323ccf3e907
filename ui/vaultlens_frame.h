// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: menus, a tool bar with the common commands, the path field, the folder list
// and a status line of four fields (container, size, used, free). It keeps the favorites, the
// recent containers and the colour rules, and reads and writes the settings file.
#pragma once
#include <wx/frame.h>
#include <wx/infobar.h>
#include <wx/menu.h>
#include <wx/progdlg.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>

#include <functional>
#include <vector>

#include "prefs/favorite.h"
#include "prefs/file_colour.h"
#include "ui/temp_options_dialog.h"

class VLList;

// What the title and the status line say about the open container.
struct OpenedState {
  wxString path;                 // as given to LoadContainer
  bool readOnly = false;         // no change is taken
  bool hiddenVolume = false;     // the password opened the hidden volume
  bool hiddenProtected = false;  // an outer volume whose hidden volume is kept free of changes
};

class VaultlensFrame : public wxFrame {
 public:
  explicit VaultlensFrame(const wxString& title);
  ~VaultlensFrame() override;

  // Reads the settings file into the menus, the lists, the temporary-folder options and the
  // window placement.
  void LoadSettings();
  // Writes the check states, the placement (when kept), the favorites, the recent containers and
  // the colour rules.
  void SaveSettings();
  // The display's scale in percent (GDK_SCALE=2: 200), kept with the saved placement.
  int ScalePercent() const;
  // Replaces the favorites and their menu items and deletes their old numbered keys.
  void SetFavorites(const std::vector<Favorite>& list);
  // Replaces the colour rules, deletes their old numbered keys and lists the folder again.
  void SetFileColours(const std::vector<FileColour>& table);
  // Replaces the recent containers (most recent first) and their items in File > Open Recent.
  void SetRecentFiles(const std::vector<wxString>& list);

  // Shows or hides the "Size" column to match `showSizes`.
  void UpdateSizeColumn();
  // Title, status line and empty-list hint for an open container, or (ShowClosed) for none.
  void ShowOpened(const OpenedState& state);
  void ShowClosed();
  // The container now open is put first in the recent list, which is saved at once.
  void RememberOpened(const wxString& path);
  // The frame's title for `state`: "demo.tc — Vaultlens", with "(read-only)" and the hidden
  // volume's marks after the file name.
  wxString TitleFor(const OpenedState& state) const;

  VLList* list = nullptr;
  wxTextCtrl* pathField = nullptr;
  wxStaticText* emptyHint = nullptr;  // over the list while no container is open
  // While the container is mounted (ui/mount_commands.cc): a bar above the list naming the
  // folder, with "Open in Files" and "Unmount"; an Unmount button in the tool bar; the status
  // line's first field says so. ShowMountState brings all three in line with the list's mount.
  wxInfoBar* mountBar = nullptr;
  wxString mountBarText;  // the bar's message while it is shown
  void ShowMountState();
  bool showSizes = true;
  wxMenu* favoritesMenu = nullptr;
  wxMenu* optionMenu = nullptr;
  wxMenu* recentMenu = nullptr;
  std::vector<Favorite> favorites;
  std::vector<wxString> recentFiles;  // most recent first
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
  void OnOpenRecent(wxCommandEvent& event);
  void OnClose(wxCommandEvent& event);
  void OnQuit(wxCommandEvent& event);
  // File > Mount as Folder and Unmount Folder (ui/mount_commands.cc).
  void OnMountFolder(wxCommandEvent& event);
  void OnUnmountFolder(wxCommandEvent& event);
  void OnManageFavorites(wxCommandEvent& event);
  void OnAddToFavorites(wxCommandEvent& event);
  void OnOpenFavorite(wxCommandEvent& event);
  void OnStayOnTop(wxCommandEvent& event);
  void OnViewFileSize(wxCommandEvent& event);
  void OnColourOptions(wxCommandEvent& event);
  void OnHelp(wxCommandEvent& event);
  void OnAbout(wxCommandEvent& event);
  void OnPathEnter(wxCommandEvent& event);
  void OnCloseWindow(wxCloseEvent& event);

  // The commands on the selection and the folder on screen (ui/frame_commands.cc).
  void OnExtract(wxCommandEvent& event);
  void OnAddFiles(wxCommandEvent& event);
  void OnAddFolder(wxCommandEvent& event);
  void OnNewFolder(wxCommandEvent& event);
  void OnRename(wxCommandEvent& event);
  void OnDelete(wxCommandEvent& event);
  void OnSelectAll(wxCommandEvent& event);
  void OnProperties(wxCommandEvent& event);
  void OnRefresh(wxCommandEvent& event);
  void OnOpenSelected(wxCommandEvent& event);
  void OnViewSelected(wxCommandEvent& event);
  void OnOpenWith(wxCommandEvent& event);

  // File > New Container… and the Tools menu (ui/container_tools.cc).
  void OnNewContainer(wxCommandEvent& event);
  void OnChangePassword(wxCommandEvent& event);
  void OnBackUpHeader(wxCommandEvent& event);
  void OnRestoreHeader(wxCommandEvent& event);
  void OnCheckContainer(wxCommandEvent& event);
  // Called after each update of a tool's progress dialog with the work done of all.
  std::function<void(wxProgressDialog& dialog, uint64_t done, uint64_t total)> toolProgressWatcher;

 private:
  // The open container's file, or empty.
  wxString OpenContainerPath() const;
  // When `path` is the open container's file: closes it after the questions about changed
  // copies and the mount (*wasOpen then true); false when the user keeps it open.
  bool ReleaseContainerFile(const wxString& path, bool* wasOpen);
  // Says `message` and offers to open `path` ("Open Again" when it was open before).
  void OfferToOpen(const wxString& path, const wxString& message, bool again);

  void CreateMenus();
  // The tool bar's buttons; the path field sits in its own row below the tool bar.
  void CreateTools();
  // Back, Forward and Up on `toolBar`, with their handlers and enabled states
  // (ui/navigation_tools.cc).
  void AddNavigationTools(wxToolBar* toolBar);
  void OnNavigationTool(wxCommandEvent& event);
  void OnUpdateNavigationTool(wxUpdateUIEvent& event);
  void CreatePathRow();
  // The path field's keys and View > Go to Location (ui/path_field.cc): Ctrl+L focuses the
  // field with its text selected, Esc puts the folder on screen back and returns to the list,
  // Tab completes a folder name (and moves on when there is nothing to complete).
  void BindPathKeys();
  void OnGoToLocation(wxCommandEvent& event);
  void OnPathKey(wxKeyEvent& event);
  void CreateList();
  void CreateStatusLine();
  void PlaceEmptyHint();
  // Asks for a container file and opens it, read-only or for changes.
  void ChooseAndOpen(bool readOnly);
  // Enables the commands that need an open container, a writable one or a selection.
  void OnUpdateNeedsContainer(wxUpdateUIEvent& event);
  void OnUpdateNeedsWritable(wxUpdateUIEvent& event);
  void OnUpdateNeedsSelection(wxUpdateUIEvent& event);
  void OnUpdateNeedsWritableSelection(wxUpdateUIEvent& event);
  void OnUpdateNeedsFile(wxUpdateUIEvent& event);  // a file among the selected items
  // Mount as Folder while an unmounted container is open; Unmount Folder while mounted.
  void OnUpdateMountFolder(wxUpdateUIEvent& event);

  wxString baseTitle_;  // the program's name, the title while nothing is open
  wxString openedStatus_;  // the status line's first field for the open container

  wxDECLARE_EVENT_TABLE();
};
