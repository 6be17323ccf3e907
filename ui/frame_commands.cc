// SPDX-License-Identifier: GPL-3.0-or-later
// The Edit and View commands of the main window, its tool bar and the list's pop-up menu: they
// act on the selection or the folder on screen through the list.
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/textdlg.h>

#include "container/entry_properties.h"
#include "container/file_transfer.h"
#include "temp/file_opener.h"
#include "ui/chooser_action.h"
#include "ui/ids.h"
#include "ui/properties_dialog.h"
#include "ui/vaultlens_frame.h"
#include "ui/vl_list.h"

namespace {

// The first selected row, or -1.
long FirstSelected(const VLList& list) {
  return list.GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
}

bool IsDotName(const std::string& name) { return name == "." || name == ".."; }

}  // namespace

void VaultlensFrame::OnExtract(wxCommandEvent&) {
  if (!list->container || list->GetSelectedItemCount() == 0) return;
  wxDirDialog dialog(this, _("Extract the selected items to"), wxGetHomeDir(),
                     wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST, wxDefaultPosition, wxDefaultSize,
                     "dirdlg");
  NameChooserAction(dialog, _("&Extract"));
  if (dialog.ShowModal() != wxID_OK || !list->ExportSelection(dialog.GetPath())) return;
  // The end of an extraction says where the files went (failures have had their own box).
  wxMessageDialog notice(this,
                         wxString::Format(_(L"Extracted to \u201c%s\u201d."), dialog.GetPath()),
                         _("Extraction Finished"), wxOK | wxCANCEL | wxICON_INFORMATION);
  notice.SetOKCancelLabels(_("&Open Folder"), _("&Close"));
  if (notice.ShowModal() == wxID_OK) StartFileOpener(dialog.GetPath());
}

void VaultlensFrame::OnAddFiles(wxCommandEvent&) {
  if (!list->container) return;
  wxFileDialog dialog(this, _("Add Files to the Container"), wxGetHomeDir(), wxEmptyString,
                      _("All files|*"), wxFD_OPEN | wxFD_MULTIPLE | wxFD_FILE_MUST_EXIST,
                      wxDefaultPosition, wxDefaultSize, "filedlg");
  NameChooserAction(dialog, _("&Add"));
  if (dialog.ShowModal() != wxID_OK) return;
  wxArrayString paths;
  dialog.GetPaths(paths);
  list->ImportHostItems(std::vector<wxString>(paths.begin(), paths.end()));
}

void VaultlensFrame::OnAddFolder(wxCommandEvent&) {
  if (!list->container) return;
  wxDirDialog dialog(this, _("Add a Folder to the Container"), wxGetHomeDir(),
                     wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST, wxDefaultPosition, wxDefaultSize,
                     "dirdlg");
  NameChooserAction(dialog, _("&Add"));
  if (dialog.ShowModal() == wxID_OK) list->ImportHostItems({dialog.GetPath()});
}

void VaultlensFrame::OnNewFolder(wxCommandEvent&) {
  Container* container = list->container.get();
  if (container == nullptr) return;
  if (!CheckWritable(*container)) {
    wxMessageBox(container->errorText, _("Error"), wxOK | wxICON_ERROR, this);
    return;
  }
  wxTextEntryDialog dialog(this, _("Name of the new folder:"), _("New Folder"), _("New Folder"));
  if (dialog.ShowModal() != wxID_OK) return;
  const wxString name = dialog.GetValue().Strip(wxString::both);
  if (name.empty() || name == "." || name == ".." || name.Contains("/")) {
    wxMessageBox(wxString::Format(_(L"\u201C%s\u201D cannot be a folder name."), name), _("Error"),
                 wxOK | wxICON_ERROR, this);
    return;
  }
  const bool created = MakeFolder(*container, (list->CurrentPath() + name).utf8_string());
  if (!created) {
    wxMessageBox(container->errorText, _("Error"), wxOK | wxICON_ERROR, this);
    return;
  }
  list->RefreshFolder();
  list->RefreshUsage();
  // The new folder is selected, ready to be entered or renamed.
  const std::string made = name.utf8_string();
  for (long item = 0; item < list->GetItemCount(); ++item) {
    const bool isNew = list->EntryName(item) == made;
    list->SetItemState(item, isNew ? wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED : 0,
                       wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    if (isNew) list->EnsureVisible(item);
  }
}

void VaultlensFrame::OnRename(wxCommandEvent&) {
  const long item = FirstSelected(*list);
  if (!list->container || item < 0) return;
  const std::string name = list->EntryName(item);
  if (IsDotName(name)) return;
  // The rename acts on the entry the volume holds at this row, whatever the row shows.
  list->selectedPath = list->CurrentPath() + wxString::FromUTF8(name);
  list->EditLabel(item);
}

void VaultlensFrame::OnDelete(wxCommandEvent&) {
  if (list->GetSelectedItemCount() > 0) list->DeleteSelection();
}

void VaultlensFrame::OnSelectAll(wxCommandEvent&) {
  // "." and ".." stand for the folder and its parent, not for items in it.
  for (long item = 0; item < list->GetItemCount(); ++item) {
    const bool take = !IsDotName(list->EntryName(item));
    list->SetItemState(item, take ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
  }
}

void VaultlensFrame::OnProperties(wxCommandEvent&) {
  const long item = FirstSelected(*list);
  Container* container = list->container.get();
  if (container == nullptr || item < 0) return;
  const std::string name = list->EntryName(item);
  EntryProperties entry;
  const std::string path = list->CurrentPath().utf8_string() + name;
  bool described = false;
  if (!IsDotName(name)) described = DescribeEntry(*container, path, &entry);
  if (!described) {
    if (!IsDotName(name)) {
      wxMessageBox(container->errorText, _("Error"), wxOK | wxICON_ERROR, this);
    }
    return;
  }
  VLPropertiesDialog dialog(this, list->CurrentPath(), entry);
  dialog.ShowModal();
}

void VaultlensFrame::OnRefresh(wxCommandEvent&) {
  list->RefreshFolder();
  list->RefreshUsage();
}

void VaultlensFrame::OnOpenSelected(wxCommandEvent&) {
  const long item = FirstSelected(*list);
  if (item < 0) return;
  // The same as a double-click on the row: a folder is entered, files open with their programs.
  wxListEvent event(wxEVT_LIST_ITEM_ACTIVATED, kListId);
  event.m_itemIndex = item;
  event.SetEventObject(list);
  list->GetEventHandler()->ProcessEvent(event);
}

void VaultlensFrame::OnViewSelected(wxCommandEvent&) { list->ViewSelectedFiles(); }

void VaultlensFrame::OnOpenWith(wxCommandEvent&) { list->OpenSelectedFiles(/*choose=*/true); }
