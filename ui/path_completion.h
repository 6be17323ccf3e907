// SPDX-License-Identifier: GPL-3.0-or-later
// Completing a folder name typed in the path field, as a shell's Tab does.
#pragma once
#include <wx/string.h>

#include <string>
#include <vector>

// The folder part of a typed path, which the last part is completed in: "/a/" for "/a/b", "/"
// for "b" or "/b".
wxString TypedFolderPart(const wxString& typed);
// `typed` with its last part completed from `subfolders` (the folder part's subfolders, UTF-8):
// one folder whose name starts with it (letter case aside, as the volume compares names) gives
// that folder's path with its trailing "/"; several give their longest common start; none, or
// nothing longer, give `typed` as it was. "." and ".." are never offered.
wxString CompleteFolderPath(const wxString& typed, const std::vector<std::string>& subfolders);
