// SPDX-License-Identifier: GPL-3.0-or-later
#include "temp/watched_file.h"

#include "platform/host_folder.h"

std::optional<ContainerFileId> IdentifyContainer(const Container& container) {
  HostPathInfo info;
  if (!container.file.valid() || !InspectOpenFile(container.file.get(), &info)) return std::nullopt;
  return ContainerFileId{info.device, info.inode};
}

int64_t LastWriteTime(const wxString& hostPath) {
  HostPathInfo info;
  if (!InspectHostPath(hostPath.utf8_string(), &info)) return -1;
  return info.modifiedMs;
}
