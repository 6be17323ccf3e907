// SPDX-License-Identifier: GPL-3.0-or-later
// Dragging entries out of the list to other programs. The drag offers the paths the entries will
// have in the temporary folder; they are exported there only when a drop target asks for the
// data, which is the moment of the drop. It offers a copy only: a target that moves the files
// would delete the exported copies, never the entries in the container, and a file manager that
// shows "move" misleads the user into thinking so.
#pragma once
#include <wx/dataobj.h>
#include <wx/dnd.h>

#include <functional>
#include <memory>

class VLList;

// The file list of a drag. Asking for its data (size or bytes) first runs `onRequest`.
class VLDragFiles : public wxFileDataObject {
 public:
  using wxFileDataObject::GetDataHere;
  using wxFileDataObject::GetDataSize;
  size_t GetDataSize() const override;
  bool GetDataHere(void* buffer) const override;

  std::function<void()> onRequest;
};

// The paths the selected entries of `list` get under `tempDirectory`, in index order
// (DragOutPaths): entries whose names cannot be host file names are left out.
std::unique_ptr<VLDragFiles> MakeDragFiles(const VLList& list, const wxString& tempDirectory);

// Runs the toolkit's drag of `source` with the drag flags `flags` and returns its result. The
// default calls source.DoDragDrop(flags); tests put a recorder in its place. An empty function
// restores the default.
using DragRunner = std::function<wxDragResult(wxDropSource& source, int flags)>;
void SetDragRunner(DragRunner runner);
// Runs the drag through the runner in place.
wxDragResult RunDrag(wxDropSource& source, int flags);

// The drag source of the list. It exports the selection once per drag, when a drop target first
// asks for the data and only while the list's extractOnDrop is set: a cancelled drag, or one
// that ends over the program's own window, exports nothing.
class VLDropSource : public wxDropSource {
 public:
  VLDropSource(VLDragFiles& data, VLList* list);
  ~VLDropSource() override;

  // Whether the selection has been exported during this drag.
  bool exported() const { return exported_; }

 private:
  void DataRequested();

  VLDragFiles& data_;
  VLList* list_;
  bool exported_ = false;
};
