// A folder listing with the details the command line's "ls -l" shows.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "container/container.h"

struct FolderEntryInfo {
  std::string name;
  bool isFolder;
  uint32_t size;       // 0 for folders
  uint16_t writeDate;  // FAT date word: (year - 1980) * 512 + month * 32 + day
  uint16_t writeTime;  // FAT time word: hour * 2048 + minute * 32 + second / 2
};

// The folder's entries in the engine's order, "." and ".." included. 1 when listed, 0 when
// `folderPath` names no folder (entries then empty).
int ListFolderEntries(Container& container, const std::string& folderPath,
                      std::vector<FolderEntryInfo>& entries);

// True when `path` names a folder of the container ("/" included).
bool IsContainerFolder(Container& container, const std::string& path);
