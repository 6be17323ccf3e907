// SPDX-License-Identifier: GPL-3.0-or-later
// What the mount tests need from the host: whether FUSE can be used here, whether a folder is a
// mount point now, and whole-file reads and writes with plain POSIX calls.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

// /dev/fuse can be opened and fusermount3 is installed.
inline bool FuseAvailable() {
  if (::access("/dev/fuse", R_OK | W_OK) != 0) return false;
  for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"})
    if (::access((std::string(dir) + "/fusermount3").c_str(), X_OK) == 0) return true;
  return false;
}

// Whether /proc/self/mountinfo lists `folder` (absolute, without octal escapes) as a mount point.
inline bool IsMountPoint(const std::string& folder) {
  std::ifstream mountinfo("/proc/self/mountinfo");
  std::string line;
  while (std::getline(mountinfo, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    fields >> id >> parent >> device >> root >> point;
    if (point == folder) return true;
  }
  return false;
}

// The whole file at `path`; false when it cannot be opened or read.
inline bool ReadWholeFile(const std::string& path, std::string* bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bytes->clear();
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes->append(buffer, size_t(n));
  return ::close(fd) == 0 && n == 0;
}

// Writes `bytes` as the whole file at `path` (created or truncated); false on any failure.
inline bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
  return ::close(fd) == 0 && written;
}
