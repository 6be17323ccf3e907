// SPDX-License-Identifier: GPL-3.0-or-later
// Protection of a hidden volume while its outer volume is changed. The outer volume's file system
// knows nothing of the hidden volume inside its free space, so any allocation may overwrite it.
// Opened together with the hidden volume's password, the outer volume learns where the hidden
// volume lies (from the hidden header, decrypted with that password) and its allocator leaves
// every cluster that reaches into that area alone (FileSystem::ProtectRange). Without that
// password nothing reveals whether a hidden volume exists.
#pragma once
#include <wx/string.h>

#include <string>

#include "container/container.h"
#include "fs/file_system.h"

// OpenContainer, then, when `hiddenPassword` is not null, protection of the hidden volume it
// opens. true when open (and protected); false with errorText set and nothing left open: a wrong
// password for either volume, a password that opens the hidden volume itself, or a hidden volume
// that reaches into the outer volume's tables.
[[nodiscard]] bool OpenContainerProtected(Container& container, const std::string& path,
                                          const char* password, const OpenOptions& options,
                                          const char* hiddenPassword);

// true while the open container's allocator avoids a hidden volume.
bool HiddenVolumeProtected(const Container& container);


// "Not enough space: the rest is protected for the hidden volume.", translated.
wxString ProtectedSpaceText();

// The message for a change that failed with `error`: ProtectedSpaceText() when the volume ran
// out of clusters while protection is active (the free space left lies in the hidden volume's
// area), `usual` otherwise.
wxString SpaceFailureText(const Container& container, const FsStatus& status,
                          const wxString& usual);
