// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/drag_source.h"

#include <utility>
#include <vector>

#include "container/text_conversion.h"
#include "temp/extraction.h"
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

wxDragResult RunDrag(wxDropSource& source, int flags) { return Runner()(source, flags); }

size_t VLDragFiles::GetDataSize() const {
  if (onRequest) onRequest();
  return wxFileDataObject::GetDataSize();
}

bool VLDragFiles::GetDataHere(void* buffer) const {
  if (onRequest) onRequest();
  return wxFileDataObject::GetDataHere(buffer);
}

std::unique_ptr<VLDragFiles> MakeDragFiles(const VLList& list, const wxString& tempDirectory) {
  std::vector<wxString> names;
  for (long item = list.GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); item != -1;
       item = list.GetNextItem(item, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
    names.push_back(Widen(list.EntryName(item)));
  }
  auto files = std::make_unique<VLDragFiles>();
  for (const wxString& path : DragOutPaths(names, tempDirectory)) files->AddFile(path);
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
