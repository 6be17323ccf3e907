// SPDX-License-Identifier: GPL-3.0-or-later
// Dragging the list's selection out to other programs: the copies are exported into the
// temporary folder only when a drop target asks for them, and stay there until the container is
// left, since a receiver may copy them long after the drop.
#include <memory>

#include "temp/extraction.h"
#include "ui/drag_source.h"
#include "ui/vaultlens_frame.h"
#include "ui/vl_list.h"

void VLList::BeginDragOut() {
  VaultlensFrame* frame = Frame();
  if (!container || frame == nullptr) return;
  std::unique_ptr<VLDragFiles> files = MakeDragFiles(*this, frame->tempDirectory);
  if (files->GetFilenames().empty()) return;
  dragInProgress = true;
  extractOnDrop = true;
  {
    VLDropSource source(*files, this);
    RunDrag(source, wxDrag_CopyOnly);
  }
  dragInProgress = false;
  extractOnDrop = true;
}

void VLList::ExtractForDrop() {
  VaultlensFrame* frame = Frame();
  if (!container || frame == nullptr) return;
  if (!TempFolderInUse()) DeleteTempDirectory();
  MakeTempFolderLogged(frame->tempDirectory);
  dragCopiesLeft = true;
  // A copy of an earlier drop under the same name is replaced by a rename: a receiver still
  // reading the earlier one keeps its bytes.
  ExportSelection(frame->tempDirectory, ReplaceMode::YesToAll);
}
