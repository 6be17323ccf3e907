// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/vl_list.h"

#include <wx/intl.h>
#include <wx/msgdlg.h>

#include <algorithm>
#include <map>
#include <utility>

#include "container/file_transfer.h"
#include "container/text_conversion.h"
#include "prefs/colour_contrast.h"
#include "prefs/file_colour.h"
#include "ui/human_size.h"
#include "ui/ids.h"
#include "ui/vaultlens_frame.h"

namespace {

std::string JoinContainerPath(const std::vector<std::string>& parts) {
  std::string path = "/";
  for (const std::string& part : parts) path += part + "/";
  return path;
}

}  // namespace

VLList::VLList(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
               const wxValidator& validator, const wxString& name)
    : wxListCtrl(parent, id, pos, size, style, validator, name),
      replaceDialog(this, wxID_ANY, _("Confirm File Replace"), wxDefaultPosition, wxSize(480, -1),
                    wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER) {
  Bind(wxEVT_LIST_ITEM_ACTIVATED, &VLList::OnActivated, this, kListId);
  Bind(wxEVT_LIST_ITEM_SELECTED, &VLList::OnSelected, this, kListId);
  Bind(wxEVT_LIST_KEY_DOWN, &VLList::OnKeyDown, this, kListId);
  Bind(wxEVT_LIST_END_LABEL_EDIT, &VLList::OnEndLabelEdit, this, kListId);
  Bind(wxEVT_CONTEXT_MENU, &VLList::OnContextMenu, this);
  BindLeavingHandlers();
  BindNavigationHandlers();
  SetImageList(icons.Images(), wxIMAGE_LIST_SMALL);
}

VLList::~VLList() {
  EndMount(false);
  Unbind(wxEVT_LIST_ITEM_ACTIVATED, &VLList::OnActivated, this, kListId);
  Unbind(wxEVT_LIST_ITEM_SELECTED, &VLList::OnSelected, this, kListId);
  Unbind(wxEVT_LIST_KEY_DOWN, &VLList::OnKeyDown, this, kListId);
  Unbind(wxEVT_LIST_END_LABEL_EDIT, &VLList::OnEndLabelEdit, this, kListId);
  Unbind(wxEVT_CONTEXT_MENU, &VLList::OnContextMenu, this);
  UnbindLeavingHandlers();
  UnbindNavigationHandlers();
  SetImageList(nullptr, wxIMAGE_LIST_SMALL);  // the icons go before the control does
}

VaultlensFrame* VLList::Frame() const { return dynamic_cast<VaultlensFrame*>(GetParent()); }

void VLList::ShowError(const wxString& message) {
  wxMessageBox(message, _("Error"), wxOK | wxICON_ERROR, this);
}

bool VLList::RefuseChange() {
  if (!container || CheckWritable(*container)) return false;
  ShowError(container->errorText);
  return true;
}

void VLList::ReportFailedReads(uint64_t before) {
  if (!container || FailedReads(*container) <= before) return;
  ShowError(
      _("Parts of the container could not be read: what was shown or copied is "
        "incomplete."));
}

wxString VLList::CurrentPath() const { return Widen(JoinContainerPath(components)); }

void VLList::SetColumns(bool withSizes) {
  const bool shown = GetColumnCount() > 0;
  ClearAll();
  InsertColumn(0, _("Name"), wxLIST_FORMAT_LEFT, 300);
  if (withSizes) InsertColumn(1, _("Size"), wxLIST_FORMAT_RIGHT, wxLIST_AUTOSIZE_USEHEADER);
  InsertColumn(GetColumnCount(), _("Modified"), wxLIST_FORMAT_LEFT, wxLIST_AUTOSIZE_USEHEADER);
  if (!withSizes && sortOrder.column == SortColumn::kSize) sortOrder = SortOrder{};
  if (shown) Populate();
  FitNameColumn();
}

int VLList::SizeColumn() const { return GetColumnCount() > 2 ? 1 : -1; }

int VLList::ModifiedColumn() const { return GetColumnCount() - 1; }

FolderRead VLList::ReadFolder(const std::string& folderPath, bool withSizes) {
  folderNames.clear();
  fileSizes.clear();
  rows.clear();
  std::vector<FolderEntryInfo> entries;
  const FolderRead result = ListFolderEntries(*container, folderPath, entries);
  std::map<std::string, size_t> fileRows;  // a damaged folder may name a file twice
  for (const FolderEntryInfo& entry : entries) {
    const uint32_t size = withSizes ? entry.size : 0;
    ListRow row{entry.name, entry.isFolder, size, entry.writeTime};
    if (entry.isFolder) {
      if (folderNames.insert(entry.name).second && entry.name != ".") rows.push_back(row);
    } else if (const auto [at, added] = fileRows.emplace(entry.name, rows.size()); added) {
      fileSizes[entry.name] = size;
      rows.push_back(row);
    } else {
      fileSizes[entry.name] = size;
      rows[at->second] = row;
    }
  }
  return result;
}

void VLList::ShowFolder(const wxString& typed) {
  if (ListAt(typed)) history.Visit(CurrentPath().utf8_string());
}

bool VLList::ListAt(const wxString& typed, const NameChange& renamed) {
  if (!container) return false;
  const wxString path = typed.empty() ? wxString("/") : typed;
  // The names of the rows selected and focused now, taken before `rows` is read anew: item
  // numbers of the rows on screen mean nothing in the new rows.
  std::vector<std::string> selected = SelectedNames();
  std::string focus = EntryName(GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED));
  std::string selectedName = selectedPath.StartsWith(CurrentPath())
                                 ? selectedPath.Mid(CurrentPath().length()).utf8_string()
                                 : std::string();
  if (!renamed.from.empty()) {
    for (std::string* name : {&focus, &selectedName})
      if (*name == renamed.from) *name = renamed.to;
    std::replace(selected.begin(), selected.end(), renamed.from, renamed.to);
  }
  std::vector<std::string> old = std::move(components);
  components = SplitContainerPath(path.utf8_string());
  VaultlensFrame* frame = Frame();
  const bool withSizes = frame != nullptr && frame->showSizes;
  const uint64_t failedReads = FailedReads(*container);
  const FolderRead listed = ReadFolder(JoinContainerPath(components), withSizes);
  if (listed == FolderRead::kMissing) {
    components = std::move(old);
    // The failed read emptied the rows and name sets; read the folder on screen again so that
    // they keep describing what the list shows. Whatever that read finds is what the list keeps
    // showing: the message below is about the path typed.
    static_cast<void>(ReadFolder(JoinContainerPath(components), withSizes));
    SortRows(rows, sortOrder);
    focusAfterMove_.clear();
    selectFirstAfterMove_ = false;
    wxMessageBox(wxString::Format(_("Cannot find '%s'. Make sure the path is correct."), path),
                 _("Vaultlens"), wxOK | wxICON_ERROR, this);
    return false;
  }
  // The same folder again keeps its selection and focus on the same names (a name that is gone
  // takes its part with it). Another one starts with the focus on its first row, or with the
  // folder just left focused and selected; a folder opened from the list has its first entry
  // after ".." selected as well, so that the keyboard goes on from there.
  if (components != old) {
    selected.clear();
    selectedName.clear();
    focus = std::exchange(focusAfterMove_, std::string());
    if (focus.empty() && std::exchange(selectFirstAfterMove_, false)) {
      SortRows(rows, sortOrder);
      const size_t first = rows.size() > 1 && rows[0].name == ".." ? 1 : 0;
      if (first < rows.size()) focus = rows[first].name;
    }
    if (!focus.empty()) selected.push_back(focus);
  }
  selectFirstAfterMove_ = false;
  Populate(selected, focus);
  // The item a rename acts on stays the one it was, under its new name; when it is no longer
  // selected, the rename has no item until one is selected again.
  const std::vector<std::string> kept = SelectedNames();
  if (std::find(kept.begin(), kept.end(), selectedName) == kept.end())
    selectedName = kept.empty() ? std::string() : kept.front();
  selectedPath = selectedName.empty() ? wxString() : CurrentPath() + Widen(selectedName);
  if (frame != nullptr && frame->pathField != nullptr) frame->pathField->SetValue(CurrentPath());
  // A folder that could not be read whole shows what was read, and says so: failed sector reads
  // with the common message, a damaged folder chain with the folder's own.
  if (listed == FolderRead::kFailed && FailedReads(*container) <= failedReads) {
    ShowError(container->errorText);
  } else {
    ReportFailedReads(failedReads);
  }
  return true;
}

void VLList::Populate(const std::vector<std::string>& selected, const std::string& focus) {
  VaultlensFrame* frame = Frame();
  const int sizeColumn = SizeColumn();
  const int modifiedColumn = ModifiedColumn();
  const bool withSizes = frame != nullptr && frame->showSizes && sizeColumn > 0;
  SortRows(rows, sortOrder);
  Freeze();
  DeleteAllItems();
  // Colours that would be hard to read on this list's background are shown mixed towards its
  // plain text colour.
  const wxColour background = GetBackgroundColour();
  const wxColour plain = GetTextColour();
  // Without a row to focus, the first entry of the folder gets the focus, not "..".
  long focused = rows.empty() ? -1 : (rows.size() > 1 && rows[0].name == ".." ? 1 : 0);
  for (const ListRow& row : rows) {
    const wxString shown = Widen(row.name);
    const long item =
        InsertItem(GetItemCount(), shown, row.isFolder ? kFolderImage : icons.ForFile(shown));
    if (!row.isFolder && frame != nullptr) {
      const std::optional<wxColour> colour = FileColourFor(frame->fileColours, shown);
      if (colour && colour->IsOk()) SetItemTextColour(item, ReadableOn(*colour, background, plain));
    }
    if (withSizes && !row.isFolder) SetItem(item, sizeColumn, HumanReadableSize(row.size));
    if (modifiedColumn > 0 && row.name != "..") {
      SetItem(item, modifiedColumn, ModifiedText(row.modified));
    }
    if (std::find(selected.begin(), selected.end(), row.name) != selected.end()) {
      SetItemState(item, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    }
    if (!focus.empty() && row.name == focus) focused = item;
  }
  if (focused >= 0) {
    SetItemState(focused, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
    EnsureVisible(focused);
  }
  if (withSizes) SetColumnWidth(sizeColumn, wxLIST_AUTOSIZE_USEHEADER);
  if (modifiedColumn > 0) SetColumnWidth(modifiedColumn, wxLIST_AUTOSIZE_USEHEADER);
  FitNameColumn();
  if (GetColumnCount() > 0) ShowSortIndicator(ColumnOf(sortOrder.column), sortOrder.ascending);
  Thaw();
}

void VLList::RefreshFolder() { ShowFolder(CurrentPath()); }

void VLList::RefreshAfterRename(const std::string& from, const std::string& to) {
  if (ListAt(CurrentPath(), NameChange{from, to})) history.Visit(CurrentPath().utf8_string());
}

std::vector<std::string> VLList::SelectedNames() const {
  std::vector<std::string> names;
  for (long item = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); item != -1;
       item = GetNextItem(item, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
    names.push_back(EntryName(item));
  }
  return names;
}

void VLList::RefreshUsage() {
  if (!container) return;
  const std::optional<UsageFigures> usage = RefreshUsageFigures(*container);
  if (!usage) {
    ShowError(_("Does not appear to be a FAT partition."));
    UnloadContainer();
    return;
  }
  if (VaultlensFrame* frame = Frame()) {
    frame->SetStatusText(wxString::Format(_("Used: %0.2f MiB"), usage->usedMegabytes), 2);
    frame->SetStatusText(wxString::Format(_("Free: %0.2f MiB"), usage->freeMegabytes), 3);
  }
}

void VLList::OnActivated(wxListEvent& event) {
  const long index = event.GetIndex();
  if (index < 0 || size_t(index) >= rows.size()) return;
  activatedSinceClick_ = true;
  // Files open the whole selection with the associated programs.
  if (!rows[size_t(index)].isFolder) {
    OpenSelectedFiles();
    return;
  }
  const std::string name = rows[size_t(index)].name;
  if (name == "..") {
    GoUp();
    return;
  }
  selectFirstAfterMove_ = true;
  ShowFolder(CurrentPath() + Widen(name) + "/");
}

std::string VLList::EntryName(long item) const {
  if (item < 0 || size_t(item) >= rows.size()) return {};
  return rows[size_t(item)].name;
}

bool VLList::IsFolderItem(long item) const {
  return item >= 0 && size_t(item) < rows.size() && rows[size_t(item)].isFolder;
}

bool VLList::SelectionHasEntries() const {
  for (const std::string& name : SelectedNames())
    if (name != "." && name != "..") return true;
  return false;
}

void VLList::OnSelected(wxListEvent& event) {
  selectedPath = CurrentPath() + Widen(EntryName(event.GetIndex()));
}

void VLList::OnKeyDown(wxListEvent& event) {
  if (event.GetKeyCode() == WXK_F5) {
    RefreshFolder();
    RefreshUsage();
    return;
  }
  if (event.GetKeyCode() == WXK_DELETE) {
    DeleteSelection();
    return;
  }
  event.Skip();
}

void VLList::OnEndLabelEdit(wxListEvent& event) {
  if (event.IsEditCancelled()) return;
  // The typed label never lands on an item: a turned-away edit shows the old label, and after a
  // rename, failed or not, the folder is listed anew, so the list shows what the volume holds.
  const wxString typed = event.GetLabel();
  const std::string entry = selectedPath.StartsWith(CurrentPath())
                                ? selectedPath.Mid(CurrentPath().length()).utf8_string()
                                : std::string();
  event.Veto();
  // A name that is taken opens the field again with what was typed, once the toolkit has put
  // this edit's field away.
  if (RenameSelected(typed) == RenameOutcome::NameTaken)
    CallAfter([this, entry, typed] { EditAgain(entry, typed); });
}
