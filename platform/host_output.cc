// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host_output.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace {

int RetryOpenAt(int folder, const char* name, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::openat(folder, name, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

HostEntry::Kind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return HostEntry::kFile;
  if (S_ISDIR(mode)) return HostEntry::kFolder;
  if (S_ISLNK(mode)) return HostEntry::kLink;
  return HostEntry::kOther;
}

// A name no export gives a file of its own: a leading dot, the process and a running number.
std::string TemporaryName() {
  static std::atomic<unsigned> counter{0};
  char text[64];
  std::snprintf(text, sizeof text, ".vaultlens-%ld-%u.part", static_cast<long>(::getpid()),
                counter.fetch_add(1));
  return text;
}

}  // namespace

void SplitHostPath(const std::string& path, std::string* folder, std::string* name) {
  const size_t slash = path.rfind('/');
  *folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

int OpenHostFolder(const std::string& path) {
  return RetryOpenAt(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
}

int OpenHostSubfolder(int parent, const std::string& name) {
  if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) return -1;
  int fd = RetryOpenAt(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0 && errno == ELOOP) errno = ENOTDIR;
  return fd;
}

bool InspectHostEntry(int folder, const std::string& name, HostEntry* entry) {
  *entry = HostEntry{};
  struct stat st;
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  entry->kind = KindOf(st.st_mode);
  entry->size = static_cast<uint64_t>(st.st_size);
  entry->device = entry->targetDevice = st.st_dev;
  entry->inode = entry->targetInode = st.st_ino;
  entry->modifiedSeconds = st.st_mtim.tv_sec;
  entry->modifiedNanoseconds = static_cast<uint32_t>(st.st_mtim.tv_nsec);
  if (entry->kind == HostEntry::kLink) {
    entry->targetDevice = 0;
    entry->targetInode = 0;
    if (::fstatat(folder, name.c_str(), &st, 0) == 0) {
      entry->targetDevice = st.st_dev;
      entry->targetInode = st.st_ino;
    }
  }
  return true;
}

bool PendingHostFile::Create(int folder) {
  Abort();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = TemporaryName();
    int fd = RetryOpenAt(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         0600);
    if (fd >= 0) {
      folder_ = folder;
      fd_ = fd;
      temporaryName_ = name;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

bool PendingHostFile::SetWriteTime(int64_t seconds, uint32_t nanoseconds) {
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), long(nanoseconds)}};
  return ::futimens(fd_, times) == 0;
}

bool PendingHostFile::Commit(const std::string& name, bool replace, bool sync) {
  int error = 0;
  if (sync && ::fdatasync(fd_) != 0) error = errno;
  if (::close(fd_) != 0 && error == 0) error = errno;
  fd_ = -1;
  if (error == 0) {
    if (replace) {
      if (::renameat(folder_, temporaryName_.c_str(), folder_, name.c_str()) != 0) error = errno;
    } else if (::renameat2(folder_, temporaryName_.c_str(), folder_, name.c_str(),
                           RENAME_NOREPLACE) != 0) {
      error = errno;
      // File systems without the flag: a hard link never replaces an existing name either.
      if (error == EINVAL || error == ENOSYS) {
        error =
            ::linkat(folder_, temporaryName_.c_str(), folder_, name.c_str(), 0) == 0 ? 0 : errno;
        if (error == 0) ::unlinkat(folder_, temporaryName_.c_str(), 0);
      }
    }
  }
  if (error != 0) {
    Abort();
    errno = error;
    return false;
  }
  temporaryName_.clear();
  folder_ = -1;
  return true;
}

void PendingHostFile::Abort() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporaryName_.empty()) ::unlinkat(folder_, temporaryName_.c_str(), 0);
  temporaryName_.clear();
  folder_ = -1;
}
