// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/file_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/unique_fd.h"

namespace {

FileLockResult FromErrno() {
  switch (errno) {
    case EAGAIN:
    case EACCES:
      return FileLockResult::kInUse;
    case ENOLCK:
    case EOPNOTSUPP:
      return FileLockResult::kUnsupported;
    default:
      return FileLockResult::kFailed;
  }
}

}  // namespace

FileLockResult TryLockFile(int fd, FileLockKind kind) {
  struct flock lock = {};
  lock.l_type = kind == FileLockKind::kExclusive ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // to the end of the file, however far it grows
  int r;
  do {
    r = ::fcntl(fd, F_OFD_SETLK, &lock);
  } while (r != 0 && errno == EINTR);
  if (r == 0) return FileLockResult::kLocked;
  if (errno != EINVAL) return FromErrno();
  // A kernel without OFD locks: flock has the same ownership rules (per open, not per process).
  do {
    r = ::flock(fd, (kind == FileLockKind::kExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  if (r == 0) return FileLockResult::kLocked;
  return errno == EWOULDBLOCK ? FileLockResult::kInUse : FromErrno();
}

bool WaitUntilFileUnlocked(const std::string& path) {
  FileLockKind kind = FileLockKind::kExclusive;
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) {
    kind = FileLockKind::kShared;
    fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  }
  if (!fd.valid()) return false;
  struct flock lock = {};
  lock.l_type = kind == FileLockKind::kExclusive ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  int r;
  do {
    r = ::fcntl(fd.get(), F_OFD_SETLKW, &lock);
  } while (r != 0 && errno == EINTR);
  if (r == 0 || errno != EINVAL) return r == 0;
  // A kernel without OFD locks: the holder took a flock (see TryLockFile).
  do {
    r = ::flock(fd.get(), kind == FileLockKind::kExclusive ? LOCK_EX : LOCK_SH);
  } while (r != 0 && errno == EINTR);
  return r == 0;
}
