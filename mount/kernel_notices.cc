// SPDX-License-Identifier: GPL-3.0-or-later
#include "mount/kernel_notices.h"

void KernelNotices::Note(const std::string& path) {
  MutexHold hold(notesMutex_);
  notes_.insert(path);
}

size_t KernelNotices::SendAll() {
  MutexHold sending(senderMutex_);
  if (!sender_) return 0;
  std::unordered_set<std::string> paths;
  {
    MutexHold hold(notesMutex_);
    paths.swap(notes_);
  }
  for (const std::string& path : paths) sender_(path);
  return paths.size();
}

void KernelNotices::Detach() {
  MutexHold sending(senderMutex_);
  sender_ = nullptr;
}

size_t KernelNotices::Noted() {
  MutexHold hold(notesMutex_);
  return notes_.size();
}
