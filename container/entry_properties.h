// SPDX-License-Identifier: GPL-3.0-or-later
// What a folder entry records about itself, for the window's Properties dialog.
#pragma once
#include <cstdint>
#include <string>

#include "container/container.h"
#include "fs/file_system.h"

struct EntryProperties {
  std::string name;       // the entry's name (UTF-8)
  std::string shortName;  // a second name the file system keeps (FAT: "REPORT~1.TXT"), or empty
  bool isFolder = false;
  uint64_t size = 0;        // bytes; 0 for folders
  uint32_t attributes = 0;  // kFsAttr* bits
  FsTime createTime, writeTime, accessTime;  // not known where the entry holds none
};

// true with `properties` of the entry at container path `path` (no trailing "/"); false with
// errorText set when nothing has that name, a folder could not be read, or for the root.
[[nodiscard]] bool DescribeEntry(Container& container, const std::string& path,
                                 EntryProperties* properties);
