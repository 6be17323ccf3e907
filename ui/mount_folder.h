// SPDX-License-Identifier: GPL-3.0-or-later
// Where the window mounts a container when the user takes the offered folder, and whether a
// host path lies inside a mount folder.
#pragma once
#include <wx/string.h>

#include <string>

// $XDG_RUNTIME_DIR/vaultlens-mnt/<container file name without its extension>, each missing
// folder made 0700 and none reached through a symbolic link or owned by another user. Without
// XDG_RUNTIME_DIR (or with a relative one), /tmp/vaultlens-<uid>/mnt/<name> serves instead: a
// private folder kept out of home-folder backups and indexers, which must never see the
// decrypted files. Either lies outside the temporary-copies folder (temp/temp_directory.h), so
// that its clean-up never meets the mount. Empty with *error set when a folder cannot be made or
// is not ours.
wxString DefaultMountFolder(const wxString& containerPath, wxString* error);

// Whether `hostPath` is `folder` or lies below it, links in either resolved.
bool IsInsideFolder(const wxString& hostPath, const std::string& folder);
