// SPDX-License-Identifier: GPL-3.0-or-later
// Host access for keyfiles: the regular files of a folder, and the first bytes of one file.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "platform/secure_buffer.h"

// Full paths of the regular files directly inside `folder`, sorted by name. Entries that are
// links (even to regular files), subfolders, special files and hidden files (names beginning
// with '.') are left out. false with *error set to an errno value when the folder cannot be read.
bool ListRegularFiles(const std::string& folder, std::vector<std::string>* paths, int* error);

// Reads at most `limit` bytes from the start of the regular file at `path` into *contents
// (sized to what was read). With followLink false a path that is itself a link is refused
// (ELOOP). false with *error set (EINVAL for anything but a regular file).
bool ReadFileHead(const std::string& path, size_t limit, bool followLink, SecureBuffer* contents,
                  int* error);
