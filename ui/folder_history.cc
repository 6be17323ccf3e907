// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/folder_history.h"

void FolderHistory::Visit(const std::string& path) {
  if (!paths_.empty() && paths_[current_] == path) return;
  if (!paths_.empty()) paths_.resize(current_ + 1);
  paths_.push_back(path);
  current_ = paths_.size() - 1;
}

std::optional<std::string> FolderHistory::Back() {
  if (!CanGoBack()) return std::nullopt;
  return paths_[--current_];
}

std::optional<std::string> FolderHistory::Forward() {
  if (!CanGoForward()) return std::nullopt;
  return paths_[++current_];
}

void FolderHistory::Clear() {
  paths_.clear();
  current_ = 0;
}
