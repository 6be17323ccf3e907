// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host_open_files.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "platform/host_folder.h"

namespace {

// The link /proc/<pid>/fd/<n> names: its target, or empty.
std::string LinkTarget(const std::string& link) {
  char buffer[PATH_MAX];
  const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) return std::string();
  return std::string(buffer, static_cast<size_t>(length));
}

bool IsBelow(const std::string& path, const std::string& folder) {
  if (folder.empty() || folder == "/") return !path.empty() && path[0] == '/';
  return path == folder ||
         (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
          path[folder.size()] == '/');
}

std::string CommandName(const std::string& process) {
  std::ifstream in(process + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

}  // namespace

std::vector<HostOpenFile> HostFilesOpenBelow(const std::string& folder) {
  std::vector<HostOpenFile> found;
  std::vector<std::string> processes;
  ListHostFolder("/proc", processes);
  for (const std::string& entry : processes) {
    if (entry.empty() || entry.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string process = "/proc/" + entry;
    std::vector<std::string> descriptors;
    if (!ListHostFolder(process + "/fd", descriptors)) continue;  // another user's, or gone
    std::string program;
    for (const std::string& fd : descriptors) {
      // A deleted file's target ends in " (deleted)"; it still names where the file was.
      const std::string target = LinkTarget(process + "/fd/" + fd);
      if (!IsBelow(target, folder)) continue;
      if (program.empty()) program = CommandName(process);
      found.push_back({target, program, std::atoi(entry.c_str())});
    }
  }
  std::sort(found.begin(), found.end(), [](const HostOpenFile& a, const HostOpenFile& b) {
    return a.path != b.path ? a.path < b.path : a.pid < b.pid;
  });
  return found;
}
