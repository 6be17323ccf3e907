// SPDX-License-Identifier: GPL-3.0-or-later
#include "container/entry_properties.h"

#include <errno.h>
#include <wx/intl.h>

#include "container/text_conversion.h"

bool DescribeEntry(Container& container, const std::string& path, EntryProperties* properties) {
  const EngineGuard hold(container.engineLock);
  NodeInfo info;
  const std::string last = LastPathComponent(path);
  FsStatus status = container.fileSystem == nullptr
                        ? FsStatus(ENOENT, "")
                        : path.empty() || path == "/" || last == "." || last == ".."
                              ? FsStatus(EINVAL, "")
                              : container.fileSystem->Stat(path, &info);
  if (!status.ok()) {
    container.errorText =
        status.code() == EIO
            ? wxString::Format(_("Cannot read the folder of '%s'."), ShownName(path))
            : wxString::Format(_("Cannot find '%s'."), ShownName(path));
    return false;
  }
  properties->name = info.name;
  properties->shortName = info.alternateName;
  properties->isFolder = info.isFolder;
  properties->size = info.size;
  properties->attributes = info.attributes;
  properties->createTime = info.createTime;
  properties->writeTime = info.writeTime;
  properties->accessTime = info.accessTime;
  return true;
}
