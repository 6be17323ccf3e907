// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/vaultlens_frame.h"

#include <wx/artprov.h>
#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include <algorithm>

#include "mount/version_text.h"
#include "prefs/recent_files.h"
#include "prefs/settings_file.h"
#include "prefs/temp_settings.h"
#include "prefs/window_settings.h"
#include "temp/file_opener.h"
#include "ui/colours_dialog.h"
#include "ui/dialog_layout.h"
#include "ui/drop_target.h"
#include "ui/favorites_dialog.h"
#include "ui/ids.h"
#include "ui/vl_list.h"

namespace {
constexpr long kDialogStyle = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER;
const wxSize kDefaultFrameSize(900, 600);

// A name or path as a menu label that shows exactly that text: "&" would otherwise mark a
// mnemonic and a tab would start an accelerator, and the toolkit refuses an empty label.
wxString PlainMenuLabel(const wxString& name) {
  if (name.empty()) return " ";
  wxString label = name;
  label.Replace("&", "&&");
  label.Replace("\t", " ");
  return label;
}

// The work areas of the connected displays.
std::vector<wxRect> DisplayAreas() {
  std::vector<wxRect> areas;
  for (unsigned i = 0; i < wxDisplay::GetCount(); ++i)
    areas.push_back(wxDisplay(i).GetClientArea());
  return areas;
}

}  // namespace

VaultlensFrame::VaultlensFrame(const wxString& title)
    : wxFrame(nullptr, kFrameId, title, wxDefaultPosition, kDefaultFrameSize, wxDEFAULT_FRAME_STYLE,
              "frame"),
      options(this, wxID_ANY, _("Temporary directory options"), wxDefaultPosition, wxSize(480, -1),
              kDialogStyle),
      baseTitle_(title) {
  options.onConfirm = [this] { SaveTempSettings(); };
  CreateMenus();
  CreateTools();
  auto* column = new wxBoxSizer(wxVERTICAL);
  SetSizer(column);
  CreatePathRow();
  mountBar = new wxInfoBar(this, wxID_ANY);
  // (GTK's bar shows a label's "&" as it is: these have no mnemonic.)
  mountBar->AddButton(kOpenMountFolderId, _("Open in Files"));
  mountBar->AddButton(kUnmountFolderId, _("Unmount"));
  column->Add(mountBar, 0, wxEXPAND);
  mountBar->Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) {
    if (event.GetId() == kOpenMountFolderId && list->mount) {
      StartFileOpener(wxString::FromUTF8(list->mount->folder()));
    } else if (event.GetId() == kUnmountFolderId) {
      OnUnmountFolder(event);
    }
  });
  CreateList();
  Centre();
  LoadSettings();
  ComputeTempDirectory();
  UpdateSizeColumn();
  CreateStatusLine();
  ShowClosed();
}

VaultlensFrame::~VaultlensFrame() = default;

void VaultlensFrame::CreateMenus() {
  auto* file = new wxMenu;
  file->Append(kNewContainerId, _(L"New Con&tainer…\tCtrl+N"),
               _("Make a new container file with an empty file system"));
  file->Append(wxID_OPEN, _(L"&Open…\tCtrl+O"), _("Open a container file"));
  file->Append(kOpenReadOnlyId, _(L"Open &Read-Only…\tCtrl+Shift+O"),
               _("Open a container file for reading only: nothing in it can be changed"));
  recentMenu = new wxMenu;
  file->AppendSubMenu(recentMenu, _("Open Rece&nt"), _("Open a container opened lately"));
  file->Append(wxID_CLOSE, _("&Close\tCtrl+W"), _("Close the open container"));
  file->AppendSeparator();
  file->Append(kOpenWithId, _(L"Open &With\u2026"),
               _("Open the selected files with a program you choose"));
  file->AppendSeparator();
  file->Append(kMountFolderId, _(L"&Mount as Folder…"),
               _("Show the open container as a folder that every program can use"));
  file->Append(kUnmountFolderId, _("&Unmount Folder"),
               _("Take the container's folder away; the container stays open here"));
  file->AppendSeparator();
  file->Append(kDeleteTempDirId, _("&Delete Temporary Copies Now"),
               _("Delete the temporary folder and the copies in it now"));
  file->AppendSeparator();
  file->Append(wxID_EXIT, _("&Quit\tCtrl+Q"), _("Quit Vaultlens"));

  auto* edit = new wxMenu;
  edit->Append(kExtractId, _(L"E&xtract to…\tCtrl+E"),
               _("Copy the selected items to a folder on this computer"));
  edit->Append(kAddFilesId, _(L"Add &Files…"), _("Copy files into the folder on screen"));
  edit->Append(kAddFolderId, _(L"Add F&older…"), _("Copy a folder into the folder on screen"));
  edit->AppendSeparator();
  edit->Append(kNewFolderId, _(L"&New Folder…\tCtrl+Shift+N"),
               _("Make a folder in the folder on screen"));
  edit->Append(kRenameId, _("&Rename\tF2"), _("Rename the selected item"));
  edit->Append(wxID_DELETE, _("&Delete\tDelete"), _("Delete the selected items"));
  edit->AppendSeparator();
  edit->Append(wxID_SELECTALL, _("Select &All\tCtrl+A"), _("Select every item of the folder"));
  edit->AppendSeparator();
  edit->Append(wxID_PROPERTIES, _(L"&Properties…\tAlt+Return"),
               _("Size, dates, short name and attributes of the selected item"));

  auto* view = new wxMenu;
  view->Append(kViewInternalId, _("&View Selected Files\tF3"),
               _("Show the selected files in the internal viewer"));
  view->Append(wxID_REFRESH, _("&Refresh\tF5"), _("List the folder again and recount free space"));
  view->Append(kGoToLocationId, _("Go to &Location\tCtrl+L"),
               _("Type the path of a folder in the container"));

  auto* tools = new wxMenu;
  tools->Append(kChangePasswordId, _(L"Change &Password…"),
                _("Give a container a new password, PIM, keyfiles or PRF"));
  tools->Append(kBackUpHeaderId, _(L"&Back Up Header…"),
                _("Save a container's headers in a file of their own"));
  tools->Append(kRestoreHeaderId, _(L"&Restore Header…"),
                _("Put a container's headers back from a backup"));
  tools->AppendSeparator();
  tools->Append(kCheckContainerId, _(L"&Check…"),
                _("Check the open container's file system for damage"));

  favoritesMenu = new wxMenu;
  favoritesMenu->Append(kAddToFavoritesId, _("&Add to Favorites\tCtrl+D"),
                        _("Keep the open container in this menu"));
  favoritesMenu->Append(kManageFavoritesId, _(L"&Manage Favorites…"), _("Manage favorites"));
  favoritesMenu->AppendSeparator();

  optionMenu = new wxMenu;
  optionMenu->AppendCheckItem(kStayOnTopId, _("&Stay on Top"), _("Stay on top of other windows"));
  optionMenu->AppendCheckItem(kViewFileSizeId, _("Show File &Sizes"),
                              _("Show the size of each file in the list"));
  optionMenu->AppendCheckItem(kSavePositionId, _("Remember Window &Position"),
                              _("Save window position and size"));
  optionMenu->AppendSeparator();
  optionMenu->Append(kTempDirOptionsId, _(L"&Temporary Folder…"), _("Temporary directory options"));
  optionMenu->Append(kColourOptionsId, _(L"&Colours…"), _("Colour for different file types"));

  auto* help = new wxMenu;
  help->Append(wxID_HELP, _("&Help\tF1"), _("How to use Vaultlens"));
  help->Append(wxID_ABOUT, _(L"&About Vaultlens…"), _("Show info about this application"));

  auto* bar = new wxMenuBar;
  bar->Append(file, _("&File"));
  bar->Append(edit, _("&Edit"));
  bar->Append(view, _("&View"));
  bar->Append(tools, _("&Tools"));
  bar->Append(favoritesMenu, _("F&avorites"));
  bar->Append(optionMenu, _("&Options"));
  bar->Append(help, _("&Help"));
  SetMenuBar(bar);
}

void VaultlensFrame::CreateTools() {
  wxToolBar* toolBar = CreateToolBar(wxTB_HORIZONTAL | wxTB_TEXT, kToolBarId, "toolbar");
  AddNavigationTools(toolBar);
  toolBar->AddSeparator();
  const auto icon = [](const wxArtID& id) { return wxArtProvider::GetBitmap(id, wxART_TOOLBAR); };
  toolBar->AddTool(wxID_OPEN, _("Open"), icon(wxART_FILE_OPEN), _("Open a container file"));
  toolBar->AddSeparator();
  toolBar->AddTool(kExtractId, _("Extract"), icon(wxART_FILE_SAVE_AS),
                   _("Copy the selected items to a folder on this computer"));
  toolBar->AddTool(kAddFilesId, _("Add Files"), icon(wxART_PLUS),
                   _("Copy files into the folder on screen"));
  toolBar->AddTool(kAddFolderId, _("Add Folder"), icon(wxART_FOLDER),
                   _("Copy a folder into the folder on screen"));
  toolBar->AddTool(kNewFolderId, _("New Folder"), icon(wxART_NEW_DIR),
                   _("Make a folder in the folder on screen"));
  toolBar->AddTool(wxID_DELETE, _("Delete"), icon(wxART_DELETE), _("Delete the selected items"));
  toolBar->AddTool(wxID_PROPERTIES, _("Properties"), icon(wxART_INFORMATION),
                   _("Size, dates, short name and attributes of the selected item"));
  toolBar->Realize();
}

void VaultlensFrame::CreatePathRow() {
  pathField = new wxTextCtrl(this, kPathFieldId, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                             wxTE_PROCESS_ENTER, wxDefaultValidator, "text");
  pathField->SetHint(_("Folder in the container"));
  GetSizer()->Add(pathField, 0, wxEXPAND | wxALL, 4);
  BindPathKeys();
}

void VaultlensFrame::CreateList() {
  list = new VLList(this, kListId, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_EDIT_LABELS,
                    wxDefaultValidator, "listCtrl");
  list->SetColumns(showSizes);
  GetSizer()->Add(list, 1, wxEXPAND);
  emptyHint =
      new wxStaticText(list, wxID_ANY, _("Open a container with Ctrl+O, or drop one here"),
                       wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL, "emptyHint");
  emptyHint->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
  list->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    event.Skip();
    PlaceEmptyHint();
  });
  // Files dropped anywhere on the window go to the list; the window owns the drop target.
  SetDropTarget(new VLDropTarget(list));
}

void VaultlensFrame::PlaceEmptyHint() {
  const wxSize area = list->GetClientSize();
  const wxSize hint = emptyHint->GetBestSize();
  emptyHint->SetSize((area.x - hint.x) / 2, std::max(area.y / 3, 30), hint.x, hint.y);
}

void VaultlensFrame::CreateStatusLine() {
  CreateStatusBar(4, wxSTB_DEFAULT_STYLE, 0, "status_line");
  // The figures get room for six-digit megabyte counts; the container's path takes the rest.
  int widest = 0;
  for (const wxString& sample : {wxString::Format(_("Size: %0.2f MiB"), 999999.99),
                                 wxString::Format(_("Used: %0.2f MiB"), 999999.99),
                                 wxString::Format(_("Free: %0.2f MiB"), 999999.99)}) {
    widest = std::max(widest, GetStatusBar()->GetTextExtent(sample).x);
  }
  const int figure = widest + FromDIP(24);
  const int widths[] = {-1, figure, figure, figure};
  SetStatusWidths(4, widths);
}

void VaultlensFrame::LoadSettings() {
  std::unique_ptr<wxFileConfig> config = OpenSettingsFile();
  SetFavorites(ReadFavorites(*config));
  SetRecentFiles(ReadRecentFiles(*config));
  std::optional<std::vector<FileColour>> colours = ReadFileColours(*config);
  if (colours) {
    SetFileColours(*colours);
  } else {
    fileColours = DefaultFileColours();
  }
  options.SetValues(ReadTempSettings(*config));
  options.TransferDataToWindow();

  const WindowSettings window = ReadWindowSettings(*config);
  optionMenu->Check(kStayOnTopId, window.stayOnTop);
  const long style = GetWindowStyleFlag();
  SetWindowStyleFlag(window.stayOnTop ? style | wxSTAY_ON_TOP : style & ~long(wxSTAY_ON_TOP));
  optionMenu->Check(kViewFileSizeId, window.viewFileSize);
  showSizes = window.viewFileSize;
  optionMenu->Check(kSavePositionId, window.savePosition);
  // A placement saved at another display scale would come out twice or half as large: the
  // window keeps its own size then.
  if (window.restorePlacement && window.placementScale == ScalePercent()) {
    // A number missing from the file keeps the window's own value for it; a place that no
    // display shows any more (a monitor unplugged, a smaller screen) is not taken.
    const wxRect current = GetRect();
    const wxRect saved(window.x.value_or(current.x), window.y.value_or(current.y),
                       window.width.value_or(current.width),
                       window.height.value_or(current.height));
    const std::optional<wxRect> fitted = FitPlacement(saved, DisplayAreas());
    if (fitted) {
      SetSize(*fitted);
    } else {
      SetSize(FitSize(saved.GetSize(), DisplayAreas()));
      Centre();
    }
  }
}

int VaultlensFrame::ScalePercent() const { return int(GetContentScaleFactor() * 100 + 0.5); }

void VaultlensFrame::SaveSettings() {
  std::unique_ptr<wxFileConfig> config = OpenSettingsFile();
  WriteWindowSettings(
      *config, optionMenu->IsChecked(kStayOnTopId), optionMenu->IsChecked(kViewFileSizeId),
      optionMenu->IsChecked(kSavePositionId), wxRect(GetPosition(), GetSize()), ScalePercent());
  WriteFavorites(*config, favorites);
  WriteRecentFiles(*config, recentFiles);
  WriteFileColours(*config, fileColours);
}

void VaultlensFrame::SetFavorites(const std::vector<Favorite>& list) {
  std::unique_ptr<wxFileConfig> config = OpenSettingsFile();
  for (size_t i = 0; i < favorites.size(); ++i) {
    const int id = kFirstFavoriteId + int(i);
    favoritesMenu->Destroy(id);
    Unbind(wxEVT_MENU, &VaultlensFrame::OnOpenFavorite, this, id);
  }
  if (list != favorites) DeleteFavoriteKeys(*config, favorites.size());
  for (size_t i = 0; i < list.size(); ++i) {
    const int id = kFirstFavoriteId + int(i);
    favoritesMenu->Append(id, PlainMenuLabel(list[i].name), list[i].path);
    Bind(wxEVT_MENU, &VaultlensFrame::OnOpenFavorite, this, id);
  }
  // A changed list is written at once, so that the deleted keys never leave it behind.
  if (list != favorites) WriteFavorites(*config, list);
  favorites = list;
}

void VaultlensFrame::SetRecentFiles(const std::vector<wxString>& list) {
  while (recentMenu->GetMenuItemCount() > 0) {
    recentMenu->Destroy(recentMenu->FindItemByPosition(0));
  }
  for (size_t i = 0; i < list.size(); ++i) {
    const int id = kFirstRecentId + int(i);
    // Numbered like other programs' recent lists: "1 demo.tc", with the full path as help.
    recentMenu->Append(
        id, wxString::Format("&%zu ", i + 1) + PlainMenuLabel(wxFileName(list[i]).GetFullName()),
        list[i]);
  }
  if (list.empty()) {
    recentMenu->Append(kFirstRecentId + int(kMaxRecentFiles), _("(none)"))->Enable(false);
  }
  recentFiles = list;
}

void VaultlensFrame::RememberOpened(const wxString& path) {
  wxFileName name(path);
  name.MakeAbsolute();
  SetRecentFiles(WithRecentFile(recentFiles, name.GetFullPath()));
  std::unique_ptr<wxFileConfig> config = OpenSettingsFile();
  WriteRecentFiles(*config, recentFiles);
}

void VaultlensFrame::SetFileColours(const std::vector<FileColour>& table) {
  std::unique_ptr<wxFileConfig> config = OpenSettingsFile();
  DeleteFileColourKeys(*config, fileColours.size());
  fileColours = table;
  list->RefreshFolder();
}

void VaultlensFrame::UpdateSizeColumn() {
  if ((list->SizeColumn() > 0) != showSizes) list->SetColumns(showSizes);
}

wxString VaultlensFrame::TitleFor(const OpenedState& state) const {
  wxString marks;
  const auto mark = [&marks](const wxString& text) { marks += (marks.empty() ? "" : ", ") + text; };
  if (state.hiddenVolume) mark(_("hidden volume"));
  if (state.hiddenProtected) mark(_("hidden volume protected"));
  if (state.readOnly) mark(_("read-only"));
  wxString name = wxFileName(state.path).GetFullName();
  if (!marks.empty()) name += " (" + marks + ")";
  return name + L" \u2014 " + baseTitle_;
}

void VaultlensFrame::ShowOpened(const OpenedState& state) {
  SetTitle(TitleFor(state));
  wxString shown = state.path;
  if (state.readOnly) shown = wxString::Format(_("%s (read-only)"), shown);
  if (state.hiddenVolume) shown = wxString::Format(_("%s (hidden volume)"), shown);
  if (state.hiddenProtected) shown = wxString::Format(_("%s (hidden volume protected)"), shown);
  openedStatus_ = shown;
  SetStatusText(shown, 0);
  emptyHint->Hide();
}

void VaultlensFrame::ShowClosed() {
  SetTitle(baseTitle_);
  openedStatus_.clear();
  for (int field = 0; field < 4; ++field) SetStatusText(wxEmptyString, field);
  PlaceEmptyHint();
  emptyHint->Show();
}

void VaultlensFrame::ChooseAndOpen(bool readOnly) {
  wxFileDialog dialog(this, _("Open Container"), ".", wxEmptyString, ContainerFileWildcard(),
                      wxFD_OPEN | wxFD_FILE_MUST_EXIST, wxDefaultPosition, wxDefaultSize,
                      "filedlg");
  dialog.Centre(wxBOTH);
  if (dialog.ShowModal() == wxID_OK) list->LoadContainer(dialog.GetPath(), readOnly);
}

void VaultlensFrame::OnOpen(wxCommandEvent&) { ChooseAndOpen(false); }

void VaultlensFrame::OnOpenReadOnly(wxCommandEvent&) { ChooseAndOpen(true); }

void VaultlensFrame::OnOpenRecent(wxCommandEvent& event) {
  const int index = event.GetId() - kFirstRecentId;
  if (index < 0 || size_t(index) >= recentFiles.size()) return;
  const wxString path = recentFiles[index];
  if (!wxFileName::FileExists(path)) {
    // A container moved or deleted since: say so and take it off the list.
    wxMessageBox(wxString::Format(_(L"\u201C%s\u201D no longer exists. It is removed from the "
                                    "recent list."),
                                  path),
                 _("Open Recent"), wxOK | wxICON_ERROR, this);
    SetRecentFiles(WithoutRecentFile(recentFiles, path));
    std::unique_ptr<wxFileConfig> config = OpenSettingsFile();
    WriteRecentFiles(*config, recentFiles);
    return;
  }
  list->LoadContainer(path);
}

void VaultlensFrame::OnClose(wxCommandEvent&) {
  if (list->ConfirmLeavingCopies() && list->ConfirmUnmount()) list->UnloadContainer();
}

void VaultlensFrame::OnQuit(wxCommandEvent&) {
  if (!list->ConfirmLeavingCopies() || !list->ConfirmUnmount()) return;
  SaveSettings();
  // The mount goes before the clean-up, which must find a plain folder where it was.
  list->EndMount();
  list->DeleteTempDirectory();
  Destroy();
}

void VaultlensFrame::OnCloseWindow(wxCloseEvent& event) {
  if (event.CanVeto() && (!list->ConfirmLeavingCopies() || !list->ConfirmUnmount())) {
    event.Veto();
    return;
  }
  SaveSettings();
  // A close that cannot wait for an answer (the end of the session) leaves the temporary folder
  // alone while a copy holds a change, rather than wipe it unasked.
  list->UnloadContainer(event.CanVeto() || !list->HasChangedCopies());
  Destroy();
}

void VaultlensFrame::OnManageFavorites(wxCommandEvent&) {
  VLFavorites dialog(this, wxID_ANY, _("Manage Favorite TrueCrypt Containers"), wxDefaultPosition,
                     wxSize(480, -1), kDialogStyle);
  dialog.favorites = favorites;
  dialog.Fill();
  if (dialog.ShowModal() == wxID_OK) SetFavorites(dialog.favorites);
}

void VaultlensFrame::OnAddToFavorites(wxCommandEvent&) {
  if (!list->container) return;
  wxFileName name(wxString::FromUTF8(list->container->path));
  name.MakeAbsolute();
  const wxString path = name.GetFullPath();
  std::vector<Favorite> updated = favorites;
  const bool known = std::any_of(updated.begin(), updated.end(),
                                 [&](const Favorite& favorite) { return favorite.path == path; });
  if (known) return;
  updated.push_back({name.GetFullName(), path});
  SetFavorites(updated);
}

void VaultlensFrame::OnOpenFavorite(wxCommandEvent& event) {
  const int index = event.GetId() - kFirstFavoriteId;
  if (index < 0 || size_t(index) >= favorites.size()) return;
  list->LoadContainer(favorites[index].path);
}

void VaultlensFrame::OnStayOnTop(wxCommandEvent&) {
  const long style = GetWindowStyleFlag();
  SetWindowStyleFlag(optionMenu->IsChecked(kStayOnTopId) ? style | wxSTAY_ON_TOP
                                                         : style & ~long(wxSTAY_ON_TOP));
}

void VaultlensFrame::OnViewFileSize(wxCommandEvent&) {
  showSizes = optionMenu->IsChecked(kViewFileSizeId);
  UpdateSizeColumn();
  list->RefreshFolder();
}

void VaultlensFrame::OnColourOptions(wxCommandEvent&) {
  VLColours dialog(this, wxID_ANY, _("Manage Colour for Files"), wxDefaultPosition, wxSize(480, -1),
                   kDialogStyle);
  dialog.rules = fileColours;
  dialog.Fill();
  if (dialog.ShowModal() == wxID_OK) SetFileColours(dialog.rules);
}

void VaultlensFrame::OnHelp(wxCommandEvent&) {
  wxMessageBox(
      _("Open a container with File > Open (Ctrl+O) or by dropping its file on the window, and "
        "enter its password.\n\n"
        "Double-click a folder to enter it and a file to open it with its program; changes made "
        "there are written back when you return.\n"
        "Drag files out of the list to copy them, drop files on the list (or on a folder row) to "
        "add them.\n\n"
        "Keys: F2 rename, Delete delete, Ctrl+A select all, Ctrl+E extract, F5 refresh, "
        "Ctrl+W close the container, Ctrl+Q quit."),
      _("Vaultlens Help"), wxOK | wxICON_INFORMATION | wxCENTRE, this);
}

void VaultlensFrame::OnAbout(wxCommandEvent&) {
  wxMessageBox(wxString(_("Name: Vaultlens")) + "\n" + _("Version: ") + ProgramVersion() + "\n" +
                   _("Author: ") + "The Vaultlens developers\n" + _("Year: ") + "2026\n\n" +
                   LicenceAndLibrariesText(),
               _("Vaultlens"), wxOK | wxCENTRE, this);
}

void VaultlensFrame::OnPathEnter(wxCommandEvent&) { list->ShowFolder(pathField->GetValue()); }

void VaultlensFrame::OnUpdateNeedsContainer(wxUpdateUIEvent& event) {
  event.Enable(list->container != nullptr);
}

void VaultlensFrame::OnUpdateNeedsWritable(wxUpdateUIEvent& event) {
  event.Enable(list->container != nullptr && !list->container->readOnly);
}

void VaultlensFrame::OnUpdateNeedsSelection(wxUpdateUIEvent& event) {
  event.Enable(list->container != nullptr && list->GetSelectedItemCount() > 0);
}

void VaultlensFrame::OnUpdateNeedsWritableSelection(wxUpdateUIEvent& event) {
  event.Enable(list->container != nullptr && !list->container->readOnly &&
               list->SelectionHasEntries());
}

void VaultlensFrame::OnUpdateNeedsFile(wxUpdateUIEvent& event) {
  event.Enable(list->container != nullptr && list->SelectionHasFiles());
}

// clang-format off
wxBEGIN_EVENT_TABLE(VaultlensFrame, wxFrame)
  EVT_CLOSE(VaultlensFrame::OnCloseWindow)
  EVT_MENU(wxID_OPEN, VaultlensFrame::OnOpen)
  EVT_MENU(kOpenReadOnlyId, VaultlensFrame::OnOpenReadOnly)
  EVT_MENU_RANGE(kFirstRecentId, kFirstRecentId + int(kMaxRecentFiles) - 1,
                 VaultlensFrame::OnOpenRecent)
  EVT_MENU(wxID_CLOSE, VaultlensFrame::OnClose)
  EVT_MENU(wxID_EXIT, VaultlensFrame::OnQuit)
  EVT_MENU(kMountFolderId, VaultlensFrame::OnMountFolder)
  EVT_MENU(kUnmountFolderId, VaultlensFrame::OnUnmountFolder)
  EVT_UPDATE_UI(kMountFolderId, VaultlensFrame::OnUpdateMountFolder)
  EVT_UPDATE_UI(kUnmountFolderId, VaultlensFrame::OnUpdateMountFolder)
  EVT_MENU(kDeleteTempDirId, VaultlensFrame::OnDeleteTempDir)
  EVT_MENU(kExtractId, VaultlensFrame::OnExtract)
  EVT_MENU(kAddFilesId, VaultlensFrame::OnAddFiles)
  EVT_MENU(kAddFolderId, VaultlensFrame::OnAddFolder)
  EVT_MENU(kNewFolderId, VaultlensFrame::OnNewFolder)
  EVT_MENU(kRenameId, VaultlensFrame::OnRename)
  EVT_MENU(wxID_DELETE, VaultlensFrame::OnDelete)
  EVT_MENU(wxID_SELECTALL, VaultlensFrame::OnSelectAll)
  EVT_MENU(wxID_PROPERTIES, VaultlensFrame::OnProperties)
  EVT_MENU(wxID_REFRESH, VaultlensFrame::OnRefresh)
  EVT_MENU(kOpenSelectedId, VaultlensFrame::OnOpenSelected)
  EVT_MENU(kViewInternalId, VaultlensFrame::OnViewSelected)
  EVT_MENU(kOpenWithId, VaultlensFrame::OnOpenWith)
  EVT_MENU(kNewContainerId, VaultlensFrame::OnNewContainer)
  EVT_MENU(kChangePasswordId, VaultlensFrame::OnChangePassword)
  EVT_MENU(kBackUpHeaderId, VaultlensFrame::OnBackUpHeader)
  EVT_MENU(kRestoreHeaderId, VaultlensFrame::OnRestoreHeader)
  EVT_MENU(kCheckContainerId, VaultlensFrame::OnCheckContainer)
  EVT_UPDATE_UI(kCheckContainerId, VaultlensFrame::OnUpdateNeedsContainer)
  EVT_MENU(kAddToFavoritesId, VaultlensFrame::OnAddToFavorites)
  EVT_MENU(kManageFavoritesId, VaultlensFrame::OnManageFavorites)
  EVT_MENU(kStayOnTopId, VaultlensFrame::OnStayOnTop)
  EVT_MENU(kViewFileSizeId, VaultlensFrame::OnViewFileSize)
  EVT_MENU(kTempDirOptionsId, VaultlensFrame::OnTempDirOptions)
  EVT_MENU(kColourOptionsId, VaultlensFrame::OnColourOptions)
  EVT_MENU(wxID_HELP, VaultlensFrame::OnHelp)
  EVT_MENU(wxID_ABOUT, VaultlensFrame::OnAbout)
  EVT_TEXT_ENTER(kPathFieldId, VaultlensFrame::OnPathEnter)
  EVT_UPDATE_UI(wxID_CLOSE, VaultlensFrame::OnUpdateNeedsContainer)
  EVT_UPDATE_UI(kAddToFavoritesId, VaultlensFrame::OnUpdateNeedsContainer)
  EVT_UPDATE_UI(wxID_SELECTALL, VaultlensFrame::OnUpdateNeedsContainer)
  EVT_UPDATE_UI(wxID_REFRESH, VaultlensFrame::OnUpdateNeedsContainer)
  EVT_UPDATE_UI(kAddFilesId, VaultlensFrame::OnUpdateNeedsWritable)
  EVT_UPDATE_UI(kAddFolderId, VaultlensFrame::OnUpdateNeedsWritable)
  EVT_UPDATE_UI(kNewFolderId, VaultlensFrame::OnUpdateNeedsWritable)
  EVT_UPDATE_UI(kExtractId, VaultlensFrame::OnUpdateNeedsSelection)
  EVT_UPDATE_UI(kViewInternalId, VaultlensFrame::OnUpdateNeedsSelection)
  EVT_UPDATE_UI(kOpenSelectedId, VaultlensFrame::OnUpdateNeedsSelection)
  EVT_UPDATE_UI(kOpenWithId, VaultlensFrame::OnUpdateNeedsFile)
  EVT_UPDATE_UI(wxID_PROPERTIES, VaultlensFrame::OnUpdateNeedsSelection)
  EVT_UPDATE_UI(kRenameId, VaultlensFrame::OnUpdateNeedsWritableSelection)
  EVT_UPDATE_UI(wxID_DELETE, VaultlensFrame::OnUpdateNeedsWritableSelection)
wxEND_EVENT_TABLE()
    // clang-format on
