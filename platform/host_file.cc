// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host_file.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/stop_request.h"

namespace {

int g_readWriteRefusal = 0;

int RetryOpen(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

int OpenContainerFile(const std::string& path, FileAccess access) {
  const bool write = access == FileAccess::kReadWrite;
  if (write && g_readWriteRefusal != 0) {
    errno = g_readWriteRefusal;
    return -1;
  }
  return RetryOpen(path, write ? O_RDWR : O_RDONLY);
}

int OpenFileForReading(const std::string& path) { return RetryOpen(path, O_RDONLY); }

int CreateNewPrivateFile(const std::string& path) {
  return RetryOpen(path, O_RDWR | O_CREAT | O_EXCL, 0600);
}

int CreateUniquePrivateFile(std::string& stem) {
  stem += "XXXXXX";
  return ::mkostemp(stem.data(), O_CLOEXEC);
}

bool RenameHostFile(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool RemoveHostFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

void RefuseReadWriteOpensForTesting(int error) { g_readWriteRefusal = error; }

int CreatePrivateFile(const std::string& path) {
  const int fd = RetryOpen(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 ||
      (S_ISREG(st.st_mode) && (st.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0)) {
    int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

void CloseFile(int fd) {
  if (fd >= 0) ::close(fd);
}

bool ReadAt(int fd, uint64_t position, void* buffer, size_t length) {
  int error = 0;
  if (ReadAtMost(fd, position, buffer, length, &error) == length) return true;
  errno = error != 0 ? error : EIO;
  return false;
}

size_t ReadAtMost(int fd, uint64_t position, void* buffer, size_t length, int* error) {
  auto* p = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  *error = 0;
  while (done < length) {
    ssize_t n = ::pread(fd, p + done, length - done, static_cast<off_t>(position + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) *error = errno;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

ssize_t ReadSome(int fd, void* buffer, size_t length, bool stopEndsRead) {
  ssize_t n;
  do {
    n = ::read(fd, buffer, length);
  } while (n < 0 && errno == EINTR && !(stopEndsRead && StopRequested()));
  return n;
}

bool WriteAll(int fd, const void* data, size_t length) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (length > 0) {
    if (StopRequested()) {
      errno = EINTR;
      return false;
    }
    ssize_t n = ::write(fd, p, length);
    if (n < 0 && errno == EINTR) continue;  // the check above ends it when a stop caused it
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    p += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteAt(int fd, uint64_t position, const void* buffer, size_t length) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  while (length > 0) {
    ssize_t n = ::pwrite(fd, p, length, static_cast<off_t>(position));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    p += n;
    position += static_cast<uint64_t>(n);
    length -= static_cast<size_t>(n);
  }
  return true;
}

int64_t FileSize(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return -1;
  if (S_ISBLK(st.st_mode)) {
    // A drive opened as it is (system encryption): its size is the device's, not the inode's.
    uint64_t bytes = 0;
    if (::ioctl(fd, BLKGETSIZE64, &bytes) != 0) return -1;
    return static_cast<int64_t>(bytes);
  }
  return static_cast<int64_t>(st.st_size);
}

bool SyncFileData(int fd) {
  int r;
  do {
    r = ::fdatasync(fd);
  } while (r != 0 && errno == EINTR);
  return r == 0;
}

std::string SystemErrorText(int error) {
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not live in `buffer`.
  const char* text = strerror_r(error, buffer, sizeof buffer);
  return text;
}
