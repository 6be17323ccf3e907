// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host_pipe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool OpenHostPipe(UniqueFd* readEnd, UniqueFd* writeEnd) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    readEnd->reset();
    writeEnd->reset();
    return false;
  }
  readEnd->reset(ends[0]);
  writeEnd->reset(ends[1]);
  return true;
}

void GrowPipeBuffer(int fd, size_t bytes) {
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode)) return;
  const int now = ::fcntl(fd, F_GETPIPE_SZ);
  if (now < 0 || static_cast<size_t>(now) >= bytes) return;
  static_cast<void>(::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(bytes)));
}
