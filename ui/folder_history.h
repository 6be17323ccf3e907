// SPDX-License-Identifier: GPL-3.0-or-later
// The folders visited in one container, for Back and Forward as a web browser keeps them:
// visiting a folder after going back drops the folders ahead.
#pragma once
#include <optional>
#include <string>
#include <vector>

class FolderHistory {
 public:
  // Records `path` as the folder now shown; a visit to the folder already current changes nothing.
  void Visit(const std::string& path);
  // The folder before (after) the current one, which becomes current; nullopt at the start (end).
  std::optional<std::string> Back();
  std::optional<std::string> Forward();
  // Undoes the last Back (Forward) when the folder it gave could not be shown.
  void UndoBack() { ++current_; }
  void UndoForward() { --current_; }
  bool CanGoBack() const { return current_ > 0; }
  bool CanGoForward() const { return current_ + 1 < paths_.size(); }
  // Forgets every folder (another container was opened, or it was closed).
  void Clear();

 private:
  std::vector<std::string> paths_;
  size_t current_ = 0;  // index of the folder shown; meaningless while paths_ is empty
};
