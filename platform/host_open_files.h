// SPDX-License-Identifier: GPL-3.0-or-later
// Which programs of this user hold files open below a folder, as the kernel lists their open
// descriptors in /proc.
#pragma once
#include <string>
#include <vector>

// One open descriptor on a file below the folder asked about.
struct HostOpenFile {
  std::string path;     // as the kernel names it (the folder's own spelling, then the rest)
  std::string program;  // the process's command name, as /proc/<pid>/comm gives it
  int pid = 0;
};

// Every descriptor, of every process whose /proc entry this user may read, that names `folder`
// (an absolute path without a trailing "/") or an entry below it, sorted by path then pid; a
// file open in two places is listed twice. Files only mapped into memory, and processes that
// end meanwhile, are not listed. Empty when /proc cannot be read.
std::vector<HostOpenFile> HostFilesOpenBelow(const std::string& folder);
