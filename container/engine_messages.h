// SPDX-License-Identifier: GPL-3.0-or-later
// Messages for engine refusals that deserve their own text rather than the engine's number.
#pragma once
#include <wx/string.h>

#include <string>

#include "fs/file_system.h"

// "Invalid file name: %s." with the last name of `path`, when `error` says the volume cannot
// take that name; an empty text for every other error.
wxString InvalidNameText(const FsStatus& status, const std::string& path);

// "Cannot replace %s: the file is marked read-only." when `status` refused opening the existing
// file `path` for writing for its read-only mark (the seam's EACCES); empty otherwise.
wxString ReadOnlyFileText(const FsStatus& status, const std::string& path);

struct Container;
// "The root folder is full: ..." when `status` is a lack of room for the new entry `path` directly
// in the root folder of a FAT12 or FAT16 volume, whose entries are fixed in number, while
// clusters are free: the volume has space, the root has no entry left. Empty otherwise.
wxString RootFullText(Container& container, const FsStatus& status, const std::string& path);
