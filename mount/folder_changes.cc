// SPDX-License-Identifier: GPL-3.0-or-later
#include "mount/folder_changes.h"

#include <utility>

void FolderChanges::Note(const std::string& folder) {
  bool post = false;
  {
    MutexHold hold(mutex_);
    folders_.insert(folder.empty() ? std::string("/") : folder);
    post = !std::exchange(posted_, true);
  }
  // Outside the mutex: a poster that takes a lock of the front end's (its event queue's) never
  // nests inside ours. A Take between the two finds the folder and leaves the call with nothing
  // to take, which the front end reads as nothing changed.
  if (post && post_) post_();
}

void FolderChanges::NoteParentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  Note(slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash));
}

std::set<std::string> FolderChanges::Take() {
  MutexHold hold(mutex_);
  posted_ = false;
  return std::exchange(folders_, {});
}
