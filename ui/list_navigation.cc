// SPDX-License-Identifier: GPL-3.0-or-later
// Moving between folders and sorting the list: Up, Back and Forward with their keys, header
// clicks, the tooltip of a cut name, and label edits that only start when a rename was asked for.
#include <wx/dcclient.h>

#include <algorithm>

#include "container/text_conversion.h"
#include "ui/ids.h"
#include "ui/vl_list.h"

void VLList::BindNavigationHandlers() {
  Bind(wxEVT_KEY_DOWN, &VLList::OnNavigationKey, this);
  Bind(wxEVT_LIST_COL_CLICK, &VLList::OnColumnClick, this, kListId);
  Bind(wxEVT_LIST_BEGIN_LABEL_EDIT, &VLList::OnBeginLabelEdit, this, kListId);
  Bind(wxEVT_SIZE, &VLList::OnSizeChanged, this);
  if (wxWindow* rowsWindow = RowsWindow()) {
    rowsWindow->Bind(wxEVT_MOTION, &VLList::OnRowsMouse, this);
    rowsWindow->Bind(wxEVT_LEFT_DOWN, &VLList::OnRowsMouse, this);
  }
}

void VLList::UnbindNavigationHandlers() {
  Unbind(wxEVT_KEY_DOWN, &VLList::OnNavigationKey, this);
  Unbind(wxEVT_LIST_COL_CLICK, &VLList::OnColumnClick, this, kListId);
  Unbind(wxEVT_LIST_BEGIN_LABEL_EDIT, &VLList::OnBeginLabelEdit, this, kListId);
  Unbind(wxEVT_SIZE, &VLList::OnSizeChanged, this);
  if (wxWindow* rowsWindow = RowsWindow()) {
    rowsWindow->Unbind(wxEVT_MOTION, &VLList::OnRowsMouse, this);
    rowsWindow->Unbind(wxEVT_LEFT_DOWN, &VLList::OnRowsMouse, this);
  }
}

wxWindow* VLList::RowsWindow() const {
  // The toolkit's list draws its rows in a child window of its own beside the header window
  // (named "wxlistctrlcolumntitles"); mouse events over the rows reach that child only.
  for (wxWindow* child : GetChildren()) {
    if (!child->IsTopLevel() && child->GetName() != "wxlistctrlcolumntitles") return child;
  }
  return nullptr;
}

void VLList::GoUp() {
  if (!CanGoUp()) return;
  focusAfterMove_ = components.back();
  std::vector<std::string> parent = components;
  parent.pop_back();
  std::string path = "/";
  for (const std::string& part : parent) path += part + "/";
  ShowFolder(Widen(path));
}

void VLList::GoBack() {
  if (!CanGoBack()) return;
  const std::string left = components.empty() ? std::string() : components.back();
  const std::optional<std::string> path = history.Back();
  // Going back to a parent focuses the folder left, as Up does.
  if (path && CurrentPath().utf8_string().rfind(*path, 0) == 0) focusAfterMove_ = left;
  if (!path || !ListAt(Widen(*path))) history.UndoBack();
}

void VLList::GoForward() {
  if (!CanGoForward()) return;
  const std::optional<std::string> path = history.Forward();
  if (!path || !ListAt(Widen(*path))) history.UndoForward();
}

void VLList::OnNavigationKey(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  const int modifiers = event.GetModifiers();
  if (key == WXK_BACK && modifiers == wxMOD_NONE) {
    GoUp();
  } else if (key == WXK_UP && modifiers == wxMOD_ALT) {
    GoUp();
  } else if (key == WXK_LEFT && modifiers == wxMOD_ALT) {
    GoBack();
  } else if (key == WXK_RIGHT && modifiers == wxMOD_ALT) {
    GoForward();
  } else {
    event.Skip();
  }
}

std::vector<std::string> VLList::SubfolderNames(const wxString& folder) {
  std::vector<std::string> names;
  if (!container) return names;
  std::vector<FolderEntryInfo> entries;
  // A folder read part way offers what was read.
  static_cast<void>(ListFolderEntries(*container, folder.utf8_string(), entries));
  for (const FolderEntryInfo& entry : entries)
    if (entry.isFolder && entry.name != "." && entry.name != "..") names.push_back(entry.name);
  return names;
}

int VLList::ColumnOf(SortColumn kind) const {
  switch (kind) {
    case SortColumn::kSize:
      return SizeColumn();
    case SortColumn::kModified:
      return ModifiedColumn();
    default:
      return 0;
  }
}

void VLList::SortByColumn(int column) {
  if (column < 0 || column >= GetColumnCount()) return;
  SortColumn kind = SortColumn::kName;
  if (column == SizeColumn()) {
    kind = SortColumn::kSize;
  } else if (column != 0 && column == ModifiedColumn()) {
    kind = SortColumn::kModified;
  }
  sortOrder = ClickedHeader(sortOrder, kind);
  Populate(SelectedNames(), EntryName(GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED)));
}

void VLList::OnColumnClick(wxListEvent& event) { SortByColumn(event.GetColumn()); }

wxTextCtrl* VLList::EditLabel(long item, wxClassInfo* textControlClass) {
  editRequested_ = true;
  wxTextCtrl* editor = wxListCtrl::EditLabel(item, textControlClass);
  editRequested_ = false;
  if (editor != nullptr) SelectNameStem(editor, IsFolderItem(item));
  return editor;
}

void VLList::OnBeginLabelEdit(wxListEvent& event) {
  // ".." stands for the parent folder: it has no name of its own to change.
  const std::string name = EntryName(event.GetIndex());
  if (name == "." || name == "..") {
    event.Veto();
    return;
  }
  if (editRequested_) return;
  // The toolkit also starts an edit by itself, a moment after a click on a row already
  // selected. That one is let through only when the user wants slow-click renames and nothing
  // was opened since the click, so a double click opens and never renames.
  if (!slowClickRename || activatedSinceClick_) {
    event.Veto();
    return;
  }
  // The toolkit makes its field after this event.
  const bool isFolder = IsFolderItem(event.GetIndex());
  CallAfter([this, isFolder] {
    if (wxTextCtrl* editor = GetEditControl()) SelectNameStem(editor, isFolder);
  });
}

void VLList::OnRowsMouse(wxMouseEvent& event) {
  event.Skip();
  if (event.GetEventType() == wxEVT_LEFT_DOWN) {
    activatedSinceClick_ = false;
    return;
  }
  int flags = 0;
  const long item = HitTest(event.GetPosition(), flags);
  const wxString tip =
      item >= 0 && event.GetX() < GetColumnWidth(0) ? CutNameTooltip(item) : wxString();
  wxWindow* rowsWindow = RowsWindow();
  if (rowsWindow == nullptr || rowsWindow->GetToolTipText() == tip) return;
  if (tip.empty()) {
    rowsWindow->UnsetToolTip();
  } else {
    rowsWindow->SetToolTip(tip);
  }
}

wxString VLList::CutNameTooltip(long item) const {
  if (item < 0 || item >= GetItemCount() || GetColumnCount() == 0) return wxString();
  const wxString name = GetItemText(item);
  wxClientDC dc(const_cast<VLList*>(this));
  dc.SetFont(GetItemFont(item).IsOk() ? GetItemFont(item) : GetFont());
  // The row shows the icon, the margins around it and the text.
  int iconWidth = 0, iconHeight = 0;
  if (const wxImageList* images = GetImageList(wxIMAGE_LIST_SMALL)) {
    images->GetSize(0, iconWidth, iconHeight);
  }
  constexpr int kMargins = 16;
  const int needed = dc.GetTextExtent(name).x + iconWidth + kMargins;
  return needed > GetColumnWidth(0) ? name : wxString();
}

void VLList::FitNameColumn() {
  if (GetColumnCount() == 0) return;
  int others = 0;
  for (int column = 1; column < GetColumnCount(); ++column) others += GetColumnWidth(column);
  // A few pixels spare, so that the columns never call for a horizontal scroll bar.
  const int width = std::max(kMinimumNameWidth, GetClientSize().x - others - 4);
  if (GetColumnWidth(0) != width) SetColumnWidth(0, width);
}

void VLList::OnSizeChanged(wxSizeEvent& event) {
  event.Skip();
  FitNameColumn();
}
