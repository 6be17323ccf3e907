// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/drop_target.h"

#include <wx/intl.h>
#include <wx/msgdlg.h>

#include "container/text_conversion.h"
#include "ui/vl_list.h"

namespace {

// The container folder that a drop at (x, y) of the window's client area goes into: the folder
// whose row is under the pointer, else the folder on screen. "." and ".." rows count as the
// folder on screen.
wxString DropFolder(const VLList& list, wxCoord x, wxCoord y) {
  // Positions relative to the parent: no trip through screen coordinates, which a window that
  // is not mapped yet does not have.
  wxPoint at = wxPoint(x, y) - list.GetPosition();
  if (const wxWindow* rows = list.GetTargetWindow(); rows != nullptr && rows != &list) {
    at -= rows->GetPosition();
  }
  int flags = 0;
  const long item = list.HitTest(at, flags);
  if (item < 0 || (flags & wxLIST_HITTEST_ONITEM) == 0 || !list.IsFolderItem(item)) {
    return list.CurrentPath();
  }
  const std::string name = list.EntryName(item);
  if (name == "." || name == "..") return list.CurrentPath();
  return list.CurrentPath() + Widen(name) + "/";
}

}  // namespace

wxDragResult VLDropTarget::OnDragOver(wxCoord, wxCoord, wxDragResult proposed) {
  if (!list->dragInProgress) return proposed;
  list->extractOnDrop = false;
  return wxDragNone;
}

void VLDropTarget::OnLeave() {
  if (list->dragInProgress) list->extractOnDrop = true;
}

bool VLDropTarget::OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& names) {
  if (list->container) {
    list->ImportHostItems(std::vector<wxString>(names.begin(), names.end()),
                          DropFolder(*list, x, y));
    return true;
  }
  if (names.size() == 1) {
    list->LoadContainer(names[0]);
    return false;
  }
  wxMessageBox(
      names.empty() ? _("No truecrypt file to open") : _("Cannot open more than 1 truecrypt file"),
      _("Error"), wxOK | wxICON_ERROR, list);
  return false;
}
