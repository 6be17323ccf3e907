// SPDX-License-Identifier: GPL-3.0-or-later
// Folder listings: the detailed listing the command line's "ls -l" shows, and the walk by folder
// node that the tree workflows use, which tells a failed read from the end of a folder and
// never follows a folder entry back into a folder already walked.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "container/container.h"
#include "fs/file_system.h"

struct FolderEntryInfo {
  std::string name;
  bool isFolder;
  uint64_t size;     // 0 for folders
  FsTime writeTime;  // not known where the entry holds none
};

// How a folder read ended: listed whole; no such folder (nothing listed, errorText untouched);
// or a read failed part way (what was read is kept, errorText says where).
enum class FolderRead { kListed, kMissing, kFailed };

// The folder's entries in the file system's order; a subfolder's listing begins with "." and
// "..". kMissing when `folderPath` names no folder (entries then empty).
[[nodiscard]] FolderRead ListFolderEntries(Container& container, const std::string& folderPath,
                                           std::vector<FolderEntryInfo>& entries);

// True when `path` names a folder of the container ("/" included).
bool IsContainerFolder(Container& container, const std::string& path);

// One entry of a folder as the walk found it: enough to open the file without a path lookup.
struct FolderChild {
  std::string name;
  bool isFolder;
  uint64_t size;  // 0 for folders
  NodeId node;
  FsTime writeTime;
};

// Every entry of the folder `folder` (without "." and ".."), in the file system's order.
// kMissing without a file system; kFailed when a read failed or the folder broke before its end
// (children then hold what was read); errorText names `shownPath` then.
[[nodiscard]] FolderRead ReadFolderAt(Container& container, NodeId folder,
                                      const std::string& shownPath,
                                      std::vector<FolderChild>& children);

// The folders one tree walk has entered, by node. A walk enters a folder only once, so a
// damaged volume whose folder entry leads back to the root, to an ancestor or to a folder that
// another entry also names cannot send it round in circles or over the same files twice.
class FolderVisits {
 public:
  explicit FolderVisits(Container& container);
  // Resolves `folderPath` and enters every folder on it, the root first. true when entered; false
  // with errorText set when it names no folder or leads through one folder twice.
  [[nodiscard]] bool EnterPath(const std::string& folderPath, NodeId* folder);
  // Enters the subfolder `child`, found at `shownPath`. true when entered; false with errorText
  // set (an I/O error and the path) when the walk has been there already.
  [[nodiscard]] bool Enter(const FolderChild& child, const std::string& shownPath);

 private:
  Container& container_;
  std::set<NodeId> entered_;
};
