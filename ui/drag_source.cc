#include "ui/drag_source.h"

#include <wx/intl.h>
#include <wx/log.h>

#include <utility>

#include "container/text_conversion.h"
#include "temp/temp_directory.h"
#include "ui/vaultlens_frame.h"
#include "ui/vl_list.h"

namespace {

wxDragResult RunToolkitDrag(wxDropSource& source, int flags) { return source.DoDragDrop(flags); }

DragRunner& Runner() {
  static DragRunner runner = RunToolkitDrag;
  return runner;
}

}  // namespace

void SetDragRunner(DragRunner runner) {
  Runner() = runner ? std::move(runner) : DragRunner(RunToolkitDrag);
}

size_t VLDragFiles::GetDataSize() const {
  if (onRequest) onRequest();
  return wxFileDataObject::GetDataSize();
}

bool VLDragFiles::GetDataHere(void* buffer) const {
  if (onRequest) onRequest();
  return wxFileDataObject::GetDataHere(buffer);
}

std::unique_ptr<VLDragFiles> MakeDragFiles(const VLList& list, const wxString& tempDirectory) {
  auto files = std::make_unique<VLDragFiles>();
  for (long item = list.GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); item != -1;
       item = list.GetNextItem(item, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
    const wxString name = Widen(list.EntryName(item));
    if (!IsSafeHostName(name.utf8_string())) continue;
    files->AddFile(tempDirectory + "/" + name);
  }
  return files;
}

VLDropSource::VLDropSource(VLDragFiles& data, VLList* list)
    : wxDropSource(data, list), data_(data), list_(list) {
  data_.onRequest = [this] { DataRequested(); };
}

VLDropSource::~VLDropSource() { data_.onRequest = nullptr; }

void VLDropSource::DataRequested() {
  if (exported_ || !list_->extractOnDrop) return;
  exported_ = true;
  list_->ExtractForDrop();
}

void VLList::BeginDragOut() {
  VaultlensFrame* frame = Frame();
  if (!container || frame == nullptr) return;
  std::unique_ptr<VLDragFiles> files = MakeDragFiles(*this, frame->tempDirectory);
  if (files->GetFilenames().empty()) return;
  dragInProgress = true;
  extractOnDrop = true;
  {
    VLDropSource source(*files, this);
    Runner()(source, wxDrag_CopyOnly);
  }
  dragInProgress = false;
  extractOnDrop = true;
  if (watchList.empty()) DeleteTempDirectory();
}

void VLList::ExtractForDrop() {
  VaultlensFrame* frame = Frame();
  if (!container || frame == nullptr) return;
  if (watchList.empty()) DeleteTempDirectory();
  if (!MakeTempDirectory(frame->tempDirectory)) {
    wxLogError(_("Cannot create the folder %s."), frame->tempDirectory);
  }
  ExportSelection(frame->tempDirectory);
}
