// SPDX-License-Identifier: GPL-3.0-or-later
// Plaintext handed to the internal viewer. It is served to the toolkit's file system as
// "memory:NAME" straight from locked memory that is wiped when the file is removed, instead of
// from the toolkit's own memory file system, which keeps copies neither locked nor wiped.
#pragma once
#include <wx/string.h>

#include <string>

#include "container/container.h"
#include "platform/secure_buffer.h"

// Makes `bytes` readable as "memory:" + `name`, replacing (and wiping) an earlier file of that
// name. The first call registers the handler with wxFileSystem.
void AddViewerFile(const wxString& name, SecureBuffer bytes);

// Wipes and forgets the file; nothing happens when there is none of that name.
void RemoveViewerFile(const wxString& name);

// The name a container file is served under: its last path component.
std::string ViewerFileName(const std::string& containerPath);

// Reads a whole container file into locked memory under ViewerFileName(path), where the internal
// viewer opens it as "memory:" + that name and removes it, wiped, when done. False (message in
// the record) when the file cannot be opened or is empty.
[[nodiscard]] bool LoadFileIntoViewer(Container& container, const std::string& containerPath);
