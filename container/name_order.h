// SPDX-License-Identifier: GPL-3.0-or-later
// The order in which listings keep names: by UTF-16 code units, case-sensitive, as the window
// shows them ("." and ".." first, upper case before lower case). Names are held as UTF-8, whose
// byte order differs from UTF-16 order only for characters from U+E000 up.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>

struct Utf16Less {
  bool operator()(const std::string& a, const std::string& b) const;
};

using FolderSet = std::set<std::string, Utf16Less>;
using FileMap = std::map<std::string, uint32_t, Utf16Less>;
