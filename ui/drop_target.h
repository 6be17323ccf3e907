// SPDX-License-Identifier: GPL-3.0-or-later
// Files dropped on the main window: imported into the folder on screen (or into the folder whose
// row they are dropped on), or, with no container
// open, a single dropped file opened as the container. Drags that started in the list itself
// are refused here, so they neither export nor import anything.
#pragma once
#include <wx/dnd.h>

class VLList;

class VLDropTarget : public wxFileDropTarget {
 public:
  explicit VLDropTarget(VLList* list) : list(list) {}

  // A drag from the list itself shows that nothing can be dropped and stops its export;
  // any other drag keeps the proposed result.
  wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult proposed) override;
  // A drag from the list itself that leaves the window exports again when it is dropped.
  void OnLeave() override;
  // true when the files were imported; opening a container or refusing returns false.
  bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& names) override;

  VLList* list;  // not owned
};
