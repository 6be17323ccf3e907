// SPDX-License-Identifier: GPL-3.0-or-later
#include "temp/watch_list.h"

wxString WatchList::NextBatchFolder(const wxString& tempDirectory) const {
  return wxString::Format("%s/~VL%zuVL~", tempDirectory, copies_.size());
}

std::optional<WatchedFile> WatchList::TakeChange(size_t index,
                                                 const std::optional<ContainerFileId>& source) {
  if (index >= copies_.size() || !source || *source != copies_[index].source) return std::nullopt;
  WatchedFile& copy = copies_[index];
  const int64_t now = LastWriteTime(copy.hostPath);
  if (copy.modified >= now) return std::nullopt;
  copy.modified = now;
  return copy;
}
