// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/keyfile_source.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

bool ListRegularFiles(const std::string& folder, std::vector<std::string>* paths, int* error) {
  paths->clear();
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return false;
  }
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    *error = errno;
    close(fd);
    return false;
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;  // ".", ".." and hidden files
    struct stat st;
    if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode)) names.emplace_back(entry->d_name);
    errno = 0;
  }
  const int readError = errno;
  closedir(dir);
  if (readError != 0) {
    *error = readError;
    return false;
  }
  std::sort(names.begin(), names.end());
  const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  for (const std::string& name : names) paths->push_back(prefix + name);
  return true;
}

bool ReadFileHead(const std::string& path, size_t limit, bool followLink, SecureBuffer* contents,
                  int* error) {
  const int fd = open(path.c_str(),
                      O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (followLink ? 0 : O_NOFOLLOW));
  if (fd < 0) {
    *error = errno;
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = S_ISREG(st.st_mode) ? errno : EINVAL;
    close(fd);
    return false;
  }
  SecureBuffer buffer(limit);
  size_t done = 0;
  while (done < limit) {
    const ssize_t n = read(fd, buffer.data() + done, limit - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = errno;
      close(fd);
      return false;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  SecureBuffer exact(done);
  if (done > 0) std::memcpy(exact.data(), buffer.data(), done);
  *contents = std::move(exact);
  return true;
}
