// SPDX-License-Identifier: GPL-3.0-or-later
// Folder listings: the detailed listing the command line's "ls -l" shows, and the walk by folder
// cluster that the tree workflows use, which tells a failed read from the end of a folder and
// never follows a folder entry back into a folder already walked.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "container/container.h"
#include "fat/dir_entry.h"

struct FolderEntryInfo {
  std::string name;
  bool isFolder;
  uint32_t size;       // 0 for folders
  uint16_t writeDate;  // FAT date word: (year - 1980) * 512 + month * 32 + day
  uint16_t writeTime;  // FAT time word: hour * 2048 + minute * 32 + second / 2
};

// How a folder read ended: listed whole; no such folder (nothing listed, errorText untouched);
// or a read failed part way (what was read is kept, errorText says where).
enum class FolderRead { kListed, kMissing, kFailed };

// The folder's entries in the engine's order, "." and ".." included. kMissing when `folderPath`
// names no folder (entries then empty).
[[nodiscard]] FolderRead ListFolderEntries(Container& container, const std::string& folderPath,
                                           std::vector<FolderEntryInfo>& entries);

// True when `path` names a folder of the container ("/" included).
bool IsContainerFolder(Container& container, const std::string& path);

// One entry of a folder as the walk found it: enough to open the file without a path lookup.
struct FolderChild {
  std::string name;
  bool isFolder;
  bool isDot;        // the "." or ".." entry of a subfolder
  uint32_t size;     // 0 for folders
  uint32_t cluster;  // first cluster as stored (0: none, or the root for a folder)
  FatDirEntry Entry() const;

  uint8_t raw[32];
  DirPos setStart;
  DirPos shortPos;
};

// Every entry of the folder whose first cluster is `cluster` (0 or the root cluster: the root),
// in the engine's order. kMissing without a partition; kFailed when a read failed or the
// folder's chain broke before its end (children then hold what was read); errorText names
// `shownPath` then.
[[nodiscard]] FolderRead ReadFolderAt(Container& container, uint32_t cluster,
                                      const std::string& shownPath,
                                      std::vector<FolderChild>& children);

// The folders one tree walk has entered, by first cluster. A walk enters a folder only once, so a
// damaged volume whose folder entry leads back to the root, to an ancestor or to a folder that
// another entry also names cannot send it round in circles or over the same files twice.
class FolderVisits {
 public:
  explicit FolderVisits(Container& container);
  // Resolves `folderPath` and enters every folder on it, the root first. true when entered; false
  // with errorText set when it names no folder or leads through one folder twice.
  [[nodiscard]] bool EnterPath(const std::string& folderPath, uint32_t* cluster);
  // Enters the subfolder `child`, found at `shownPath`. true when entered; false with errorText
  // set (kFatIoError and the path) when the walk has been there already.
  [[nodiscard]] bool Enter(const FolderChild& child, const std::string& shownPath);

 private:
  uint32_t Identity(uint32_t cluster) const;
  Container& container_;
  std::set<uint32_t> entered_;
};
