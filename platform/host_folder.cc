// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host_folder.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>

namespace {

void Fill(const struct stat& st, HostPathInfo* info) {
  info->folder = S_ISDIR(st.st_mode);
  info->regularFile = S_ISREG(st.st_mode);
  info->size = static_cast<uint64_t>(st.st_size);
  info->device = st.st_dev;
  info->inode = st.st_ino;
  info->modifiedMs = int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
  info->owner = st.st_uid;
  info->permissions = uint32_t(st.st_mode & 07777);
}

}  // namespace

bool InspectHostPath(const std::string& path, HostPathInfo* info, HostLinks links) {
  *info = HostPathInfo{};
  struct stat st;
  const int r =
      links == HostLinks::kFollow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (r != 0) return false;
  Fill(st, info);
  return true;
}

bool InspectOpenFile(int fd, HostPathInfo* info) {
  *info = HostPathInfo{};
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  Fill(st, info);
  return true;
}

bool IsHostFolder(const std::string& path) {
  HostPathInfo info;
  return InspectHostPath(path, &info) && info.folder;
}

bool ListHostFolder(const std::string& folder, std::vector<std::string>& names) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  errno = 0;
  while (const struct dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  const int error = errno;
  ::closedir(dir);
  errno = error;
  return error == 0;
}
