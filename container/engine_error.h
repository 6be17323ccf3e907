// SPDX-License-Identifier: GPL-3.0-or-later
// The reason shown for a failed engine operation.
#pragma once
#include <wx/string.h>

#include "container/container.h"
#include "fs/file_system.h"

// The text for a failed file-system call's `status` in a message. When the operation failed because the host
// refused a transfer on the container file (a full disk, an I/O error), the system's own reason
// and the container file's path take the place of the engine's generic text, for instance
// "cannot write the container /home/u/old.tc: No space left on device". Takes the device's
// record of that failure, so it is told once.
wxString EngineErrorText(Container& container, const FsStatus& status);
