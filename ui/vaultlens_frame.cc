#include "ui/vaultlens_frame.h"

#include <wx/artprov.h>
#include <wx/dirctrl.h>
#include <wx/filedlg.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include <algorithm>

#include "prefs/settings_file.h"
#include "prefs/temp_settings.h"
#include "prefs/window_settings.h"
#include "ui/colours_dialog.h"
#include "ui/dialog_layout.h"
#include "ui/drop_target.h"
#include "ui/favorites_dialog.h"
#include "ui/ids.h"
#include "ui/vl_list.h"

namespace {
constexpr long kDialogStyle = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER;

// A favorite's name as a menu label that shows exactly that name: "&" would otherwise mark a
// mnemonic and a tab would start an accelerator, and the toolkit refuses an empty label.
wxString FavoriteMenuLabel(const wxString& name) {
  if (name.empty()) return " ";
  wxString label = name;
  label.Replace("&", "&&");
  label.Replace("\t", " ");
  return label;
}

}  // namespace

VaultlensFrame::VaultlensFrame(const wxString& title)
    : wxFrame(nullptr, kFrameId, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE,
              "frame"),
      options(this, wxID_ANY, _("Temporary directory options"), wxDefaultPosition, wxSize(480, -1),
              kDialogStyle),
      baseTitle_(title) {
  options.onConfirm = [this] { SaveTempSettings(); };
  CreateMenus();
  CreatePathBar();
  CreateList();
  LoadSettings();
  ComputeTempDirectory();
  UpdateSizeColumn();
  CreateStatusBar(4, wxSTB_DEFAULT_STYLE, 0, "status_line");
}

VaultlensFrame::~VaultlensFrame() = default;

void VaultlensFrame::CreateMenus() {
  auto* file = new wxMenu;
  file->Append(kOpenId, _("&Open"), _("Open a truecrypt file"));
  file->Append(kOpenReadOnlyId, _("Open &read-only..."),
               _("Open a truecrypt file for reading only: nothing in it can be changed"));
  file->Append(kCloseId, _("&Close"), _("Close a truecrypt file"));
  file->Append(kQuitId, _("&Quit\tAlt-F4"), _("Quit the application"));
  file->AppendSeparator();
  file->Append(kDeleteTempDirId, _("Delete temp dir now"), _("Delete temporary directory now"));

  favoritesMenu = new wxMenu;
  favoritesMenu->Append(kManageFavoritesId, _("Manage"), _("Manage favorites"));
  favoritesMenu->AppendSeparator();

  optionMenu = new wxMenu;
  optionMenu->AppendCheckItem(kStayOnTopId, _("&Stay on top"), _("Stay on top of other windows"));
  optionMenu->AppendCheckItem(kViewFileSizeId, _("&View file size"),
                              _("View size of files in TrueCrypt containers"));
  optionMenu->AppendCheckItem(kSavePositionId, _("&Save window position"),
                              _("Save window position and size"));
  optionMenu->AppendSeparator();
  optionMenu->Append(kTempDirOptionsId, _("&Temp dir options"), _("Temporary directory options"));
  optionMenu->Append(kColourOptionsId, _("&Colour file options"),
                     _("Colour for different file types"));

  auto* help = new wxMenu;
  help->Append(kAboutId, _("&About\tF1"), _("Show info about this application"));

  auto* bar = new wxMenuBar;
  bar->Append(file, _("&File"));
  bar->Append(favoritesMenu, _("F&avorites"));
  bar->Append(optionMenu, _("&Option"));
  bar->Append(help, _("&Help"));
  SetMenuBar(bar);
}

void VaultlensFrame::CreatePathBar() {
  wxToolBar* toolBar = CreateToolBar(wxTB_TEXT, kToolBarId, "toolbar");
  pathField = new wxTextCtrl(toolBar, kPathFieldId, wxEmptyString, wxDefaultPosition,
                             wxSize(2000, -1), wxTE_PROCESS_ENTER, wxDefaultValidator, "text");
  toolBar->AddControl(pathField);
  toolBar->Realize();
  // A GTK tool bar moves controls that do not fit into its overflow menu, so the field follows
  // the window's width instead of keeping its initial 2000 pixels.
  Bind(wxEVT_SIZE, &VaultlensFrame::OnSizeChanged, this);
}

void VaultlensFrame::OnSizeChanged(wxSizeEvent& event) {
  event.Skip();
  const int width = std::max(100, GetClientSize().x - 10);
  if (pathField->GetSize().x == width) return;
  pathField->SetMinSize(wxSize(width, -1));
  pathField->SetSize(width, -1);
  GetToolBar()->Realize();
}

void VaultlensFrame::CreateList() {
  list = new VLList(this, kListId, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_EDIT_LABELS,
                    wxDefaultValidator, "listCtrl");
  list->SetImageList(wxTheFileIconsTable->GetSmallImageList(), wxIMAGE_LIST_SMALL);
  list->InsertColumn(0, _("Name"), wxLIST_FORMAT_LEFT);
  list->SetColumnWidth(0, 300);
  // Files dropped anywhere on the window go to the list; the window owns the drop target.
  SetDropTarget(new VLDropTarget(list));
}

void VaultlensFrame::LoadSettings() {
  std::unique_ptr<wxFileConfig> config = OpenSettingsFile();
  SetFavorites(ReadFavorites(*config));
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
  if (window.restorePlacement) {
    // A number missing from the file keeps the window's own value for it.
    const wxRect current = GetRect();
    SetSize(window.x.value_or(current.x), window.y.value_or(current.y),
            window.width.value_or(current.width), window.height.value_or(current.height),
            wxSIZE_AUTO);
  }
}

void VaultlensFrame::SaveSettings() {
  std::unique_ptr<wxFileConfig> config = OpenSettingsFile();
  WriteWindowSettings(*config, optionMenu->IsChecked(kStayOnTopId),
                      optionMenu->IsChecked(kViewFileSizeId),
                      optionMenu->IsChecked(kSavePositionId), wxRect(GetPosition(), GetSize()));
  WriteFavorites(*config, favorites);
  WriteFileColours(*config, fileColours);
}

void VaultlensFrame::SetFavorites(const std::vector<Favorite>& list) {
  std::unique_ptr<wxFileConfig> config = OpenSettingsFile();
  for (size_t i = 0; i < favorites.size(); ++i) {
    const int id = kFirstFavoriteId + int(i);
    favoritesMenu->Destroy(id);
    Unbind(wxEVT_MENU, &VaultlensFrame::OnOpenFavorite, this, id);
  }
  DeleteFavoriteKeys(*config, favorites.size());
  for (size_t i = 0; i < list.size(); ++i) {
    const int id = kFirstFavoriteId + int(i);
    favoritesMenu->Append(id, FavoriteMenuLabel(list[i].name), wxEmptyString);
    Bind(wxEVT_MENU, &VaultlensFrame::OnOpenFavorite, this, id);
  }
  favorites = list;
}

void VaultlensFrame::SetFileColours(const std::vector<FileColour>& table) {
  std::unique_ptr<wxFileConfig> config = OpenSettingsFile();
  DeleteFileColourKeys(*config, fileColours.size());
  fileColours = table;
  list->RefreshFolder();
}

void VaultlensFrame::UpdateSizeColumn() {
  if (showSizes && list->GetColumnCount() < 2) {
    list->InsertColumn(1, _("Size"), wxLIST_FORMAT_RIGHT, wxLIST_AUTOSIZE_USEHEADER);
  } else if (!showSizes && list->GetColumnCount() > 1) {
    list->DeleteColumn(1);
  }
}

void VaultlensFrame::ShowAccess(bool readOnly) {
  SetTitle(readOnly ? wxString::Format(_("%s (read-only)"), baseTitle_) : baseTitle_);
}

void VaultlensFrame::ChooseAndOpen(bool readOnly) {
  wxFileDialog dialog(this, _("Load truecrypt file"), ".", wxEmptyString, ContainerFileWildcard(),
                      wxFD_OPEN, wxDefaultPosition, wxDefaultSize, "filedlg");
  dialog.Centre(wxBOTH);
  if (dialog.ShowModal() == wxID_OK) list->LoadContainer(dialog.GetPath(), readOnly);
}

void VaultlensFrame::OnOpen(wxCommandEvent&) { ChooseAndOpen(false); }

void VaultlensFrame::OnOpenReadOnly(wxCommandEvent&) { ChooseAndOpen(true); }

void VaultlensFrame::OnClose(wxCommandEvent&) {
  if (list->ConfirmLeavingCopies()) list->UnloadContainer();
}

void VaultlensFrame::OnQuit(wxCommandEvent&) {
  if (!list->ConfirmLeavingCopies()) return;
  SaveSettings();
  list->DeleteTempDirectory();
  Destroy();
}

void VaultlensFrame::OnCloseWindow(wxCloseEvent& event) {
  if (event.CanVeto() && !list->ConfirmLeavingCopies()) {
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

void VaultlensFrame::OnAbout(wxCommandEvent&) {
  wxMessageBox(wxString(_("Name: Vaultlens")) + "\r\n" + _("Version: ") + "1.0\r\n" +
                   _("Author: ") + "The Vaultlens developers\r\n" + _("Year: ") + "2026",
               _("Vaultlens"), wxOK | wxCENTRE, this);
}

void VaultlensFrame::OnPathEnter(wxCommandEvent&) { list->ShowFolder(pathField->GetValue()); }

// clang-format off
wxBEGIN_EVENT_TABLE(VaultlensFrame, wxFrame)
  EVT_CLOSE(VaultlensFrame::OnCloseWindow)
  EVT_MENU(kOpenId, VaultlensFrame::OnOpen)
  EVT_MENU(kOpenReadOnlyId, VaultlensFrame::OnOpenReadOnly)
  EVT_MENU(kCloseId, VaultlensFrame::OnClose)
  EVT_MENU(kManageFavoritesId, VaultlensFrame::OnManageFavorites)
  EVT_MENU(kQuitId, VaultlensFrame::OnQuit)
  EVT_MENU(kStayOnTopId, VaultlensFrame::OnStayOnTop)
  EVT_MENU(kViewFileSizeId, VaultlensFrame::OnViewFileSize)
  EVT_MENU(kColourOptionsId, VaultlensFrame::OnColourOptions)
  EVT_MENU(kAboutId, VaultlensFrame::OnAbout)
  EVT_TEXT_ENTER(kPathFieldId, VaultlensFrame::OnPathEnter)
  EVT_MENU(kDeleteTempDirId, VaultlensFrame::OnDeleteTempDir)
  EVT_MENU(kTempDirOptionsId, VaultlensFrame::OnTempDirOptions)
wxEND_EVENT_TABLE()
    // clang-format on
