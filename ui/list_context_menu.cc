// SPDX-License-Identifier: GPL-3.0-or-later
// The list's pop-up menu: the commands on the row under the pointer or the selection. Its
// commands travel up to the frame, which handles them as the Edit menu's.
#include <wx/intl.h>

#include "ui/ids.h"
#include "ui/vl_list.h"

wxMenu* VLList::BuildContextMenu() const {
  const bool selection = container != nullptr && GetItemCount() > 0 && GetSelectedItemCount() > 0;
  const bool writable = container != nullptr && !container->readOnly;
  auto* menu = new wxMenu;
  menu->Append(kOpenSelectedId, _("&Open"), _("Enter the folder or open the files"));
  menu->Append(kOpenWithId, _(L"Open &With\u2026"),
               _("Open the selected files with a program you choose"));
  menu->Append(kViewInternalId, _("&View"), _("Show the selected files in the internal viewer"));
  menu->Append(kExtractId, _(L"E&xtract to…"),
               _("Copy the selected items to a folder on this computer"));
  menu->AppendSeparator();
  menu->Append(kRenameId, _("&Rename"), _("Rename the selected item"));
  menu->Append(wxID_DELETE, _("&Delete"), _("Delete the selected items"));
  menu->AppendSeparator();
  menu->Append(kNewFolderId, _(L"&New Folder…"), _("Make a folder in the folder on screen"));
  menu->AppendSeparator();
  menu->Append(wxID_PROPERTIES, _(L"&Properties…"),
               _("Size, dates, short name and attributes of the selected item"));
  for (int id :
       {int(kOpenSelectedId), int(kViewInternalId), int(kExtractId), int(wxID_PROPERTIES)}) {
    menu->Enable(id, selection);
  }
  for (int id : {int(kRenameId), int(wxID_DELETE)}) {
    menu->Enable(id, selection && writable && SelectionHasEntries());
  }
  menu->Enable(kNewFolderId, writable);
  menu->Enable(kOpenWithId, selection && SelectionHasFiles());
  return menu;
}

void VLList::SelectRowAt(const wxPoint& point) {
  int flags = 0;
  const long hit = HitTest(point, flags);
  const bool onRow = hit >= 0 && (flags & wxLIST_HITTEST_ONITEM) != 0;
  // A click on a row that is part of the selection keeps the selection, as file managers do;
  // any other row becomes the only one selected, and the empty area clears the selection.
  if (onRow && GetItemState(hit, wxLIST_STATE_SELECTED) != 0) return;
  for (long item = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); item >= 0;
       item = GetNextItem(item, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
    SetItemState(item, 0, wxLIST_STATE_SELECTED);
  }
  if (onRow) {
    SetItemState(hit, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                 wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  }
}

void VLList::OnContextMenu(wxContextMenuEvent& event) {
  wxPoint where = event.GetPosition();
  if (where != wxDefaultPosition) {
    SelectRowAt(GetTargetWindow()->ScreenToClient(where));
    where = ScreenToClient(where);
  } else if (const long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED); row >= 0) {
    // From the keyboard (Menu key, Shift+F10) the selection stays and the menu opens under the
    // focused row rather than wherever the pointer happens to be.
    wxRect rect;
    if (GetItemRect(row, rect)) where = wxPoint(rect.x + rect.height, rect.GetBottom());
  }
  wxMenu* menu = BuildContextMenu();
  PopupMenu(menu, where);
  delete menu;
}
