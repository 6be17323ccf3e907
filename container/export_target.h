// SPDX-License-Identifier: GPL-3.0-or-later
// The host side of one exported file, shared by the export primitive and the export workflow.
// Private to this folder.
#pragma once
#include <memory>
#include <string>

#include "container/container.h"
#include "container/transfer_buffers.h"
#include "fs/file_system.h"
#include "platform/host_output.h"

// Looks at `name` inside the host folder `folder` before a file is exported there. true with
// `existing` describing what is there (kNone, or a file or link the caller may replace); false
// with errorText set when nothing may be written there: the name leads to the container itself
// (also through a link or as another hard link), or to a folder or a special file.
[[nodiscard]] bool CheckExportTarget(Container& container, int folder, const std::string& name,
                                     const std::string& shownPath, HostEntry* existing);

// Copies the open container file `file` into a new file `name` of the host folder `folder`:
// written under a temporary name and given its name only when complete (with `replace`, after a
// sync, in place of an existing entry; otherwise never over one). Closes `file`. true, or false
// with errorText set and the host folder as it was. `buffers` carry the bytes; a tree export
// passes one set for all its files. The host file keeps the entry's last-write time
// `writeTime`, as file managers keep it (when known).
[[nodiscard]] bool ExportOpenedFile(Container& container, std::unique_ptr<FsFile> file,
                                    const std::string& containerPath, int folder,
                                    const std::string& name, const std::string& shownPath,
                                    bool replace, TransferBuffers& buffers,
                                    const FsTime& writeTime);

// "Unable to open file: %d, %s, %s." for the engine error and container path.
wxString OpenFailureText(Container& container, const FsStatus& status,
                         const std::string& containerPath);
