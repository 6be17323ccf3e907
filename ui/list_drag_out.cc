// Dragging the list's selection out to other programs: the copies are exported into the
// temporary folder only when a drop target asks for them.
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
  if (watchList.empty()) DeleteTempDirectory();
}

void VLList::ExtractForDrop() {
  VaultlensFrame* frame = Frame();
  if (!container || frame == nullptr) return;
  if (watchList.empty()) DeleteTempDirectory();
  MakeTempFolderLogged(frame->tempDirectory);
  ExportSelection(frame->tempDirectory);
}
