// SPDX-License-Identifier: GPL-3.0-or-later
// The copies handed to other programs, in extraction order, and the questions they raise: which
// batch folder the next copies go into, and which copy changed since it was last seen.
#pragma once
#include <wx/string.h>

#include <optional>
#include <utility>
#include <vector>

#include "temp/watched_file.h"

class WatchList {
 public:
  bool empty() const { return copies_.empty(); }
  size_t size() const { return copies_.size(); }
  const WatchedFile& operator[](size_t index) const { return copies_[index]; }
  WatchedFile& operator[](size_t index) { return copies_[index]; }
  void Add(WatchedFile copy) { copies_.push_back(std::move(copy)); }
  // Forgets every copy: no write-back is offered for them any more.
  void clear() { copies_.clear(); }

  // The folder for the next batch of copies: `tempDirectory` + "/~VL<N>VL~", where N is the
  // number of copies watched so far (so it starts again at 0 after a clean-up).
  wxString NextBatchFolder(const wxString& tempDirectory) const;

  // The copy at `index` when it came from the container `source` and its file was written since
  // it was last seen; its new time is recorded first, so each change is reported once. Nothing
  // for a copy of another container (it waits until that one is open again), for an unchanged
  // or deleted copy, and when `source` is nothing.
  std::optional<WatchedFile> TakeChange(size_t index, const std::optional<ContainerFileId>& source);

 private:
  std::vector<WatchedFile> copies_;
};
