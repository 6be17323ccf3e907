// SPDX-License-Identifier: GPL-3.0-or-later
// Copies of container files handed to other programs, and what is needed to notice that one of
// them changed: the copy's last-write time and the container it came from.
#pragma once
#include <sys/types.h>
#include <wx/string.h>

#include <cstdint>
#include <optional>

#include "container/container.h"

// The container file a copy came from, by device and inode, so that a copy is only ever written
// back into that container (the same file reopened counts as the same container).
struct ContainerFileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const ContainerFileId&) const = default;
};

// The identity of the open container's file; nothing when no file is open.
std::optional<ContainerFileId> IdentifyContainer(const Container& container);

// One copy extracted for an external program.
struct WatchedFile {
  wxString containerPath;  // "/docs/a.txt"
  wxString hostPath;       // the copy: temporary folder + "/~VL<N>VL~/" + name
  int64_t modified = -1;   // last-write time in milliseconds when last seen; -1 unreadable
  ContainerFileId source;  // the container it came from
  // The copy holds a change the container does not have: its write-back was declined or failed.
  bool unsaved = false;
};

// Last-write time of a host file in milliseconds since the epoch, or -1 when it cannot be read.
// Nothing is reported.
int64_t LastWriteTime(const wxString& hostPath);
