// SPDX-License-Identifier: GPL-3.0-or-later
#include "container/entry_properties.h"

#include <wx/intl.h>

#include "container/text_conversion.h"
#include "fat/dir_entry.h"

bool DescribeEntry(Container& container, const std::string& path, EntryProperties* properties) {
  FatDirEntry entry{};
  if (container.partition == nullptr || path.empty() || path == "/" ||
      !LookupPath(container.partition, &entry, path.c_str()) || IsDotOrRoot(&entry)) {
    container.errorText =
        entry.readFailed ? wxString::Format(_("Cannot read the folder of '%s'."), ShownName(path))
                         : wxString::Format(_("Cannot find '%s'."), ShownName(path));
    return false;
  }
  const uint8_t* raw = entry.raw;
  properties->name = entry.name;
  // The 8.3 name as DOS shows it: the stored upper case, whatever case flags the entry holds.
  properties->shortName = ShortNameDisplay(raw);
  for (char& c : properties->shortName) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  properties->attributes = EntryAttributes(&entry);
  properties->isFolder = (properties->attributes & kAttrFolder) != 0;
  properties->size = properties->isFolder ? 0 : EntrySize(&entry);
  properties->createDate = Load16(raw + kEntryCreateDate);
  properties->createTime = Load16(raw + kEntryCreateTime);
  properties->writeDate = Load16(raw + kEntryWriteDate);
  properties->writeTime = Load16(raw + kEntryWriteTime);
  properties->accessDate = Load16(raw + kEntryAccessDate);
  return true;
}
