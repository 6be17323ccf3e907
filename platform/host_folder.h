// SPDX-License-Identifier: GPL-3.0-or-later
// Host paths: what a path or an open file is, and what a folder holds.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// What `path` leads to, links followed.
struct HostPathInfo {
  bool folder = false;
  bool regularFile = false;
  uint64_t size = 0;
  dev_t device = 0;
  ino_t inode = 0;
  int64_t modifiedMs = 0;  // last-write time in milliseconds since the epoch
  uid_t owner = 0;
  uint32_t permissions = 0;  // the mode's permission bits (07777)
};

enum class HostLinks { kFollow, kKeep };

// false with errno when `path` leads nowhere or cannot be examined. With kKeep a link at `path`
// is examined itself (neither a folder nor a regular file).
bool InspectHostPath(const std::string& path, HostPathInfo* info,
                     HostLinks links = HostLinks::kFollow);

// The same for an open file. false with errno.
bool InspectOpenFile(int fd, HostPathInfo* info);

// Whether `path` leads to a folder (links followed).
bool IsHostFolder(const std::string& path);

// Appends the entries of a host folder in the order the file system returns them, without "."
// and "..", hidden entries included. false with errno when the folder cannot be read (the
// names read until then are kept).
bool ListHostFolder(const std::string& folder, std::vector<std::string>& names);
