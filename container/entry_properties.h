// SPDX-License-Identifier: GPL-3.0-or-later
// What a folder entry records about itself, for the window's Properties dialog.
#pragma once
#include <cstdint>
#include <string>

#include "container/container.h"

struct EntryProperties {
  std::string name;       // long name, or the 8.3 name when there is none (UTF-8)
  std::string shortName;  // the 8.3 name as stored, e.g. "REPORT~1.TXT"
  bool isFolder = false;
  uint32_t size = 0;  // bytes; 0 for folders
  uint8_t attributes = 0;
  // FAT date and time words (date: (year - 1980) * 512 + month * 32 + day; time: hour * 2048 +
  // minute * 32 + second / 2); 0 where the entry holds none.
  uint16_t createDate = 0, createTime = 0;
  uint16_t writeDate = 0, writeTime = 0;
  uint16_t accessDate = 0;
};

// true with `properties` of the entry at container path `path` (no trailing "/"); false with
// errorText set when nothing has that name, a folder could not be read, or for the root.
[[nodiscard]] bool DescribeEntry(Container& container, const std::string& path,
                                 EntryProperties* properties);
