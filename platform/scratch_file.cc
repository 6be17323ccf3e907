// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/scratch_file.h"

#include <errno.h>
#include <sys/mman.h>
#include <unistd.h>

int CreateScratchFile(uint64_t size) {
  const int fd = memfd_create("vaultlens-scratch", MFD_CLOEXEC);
  if (fd < 0) return -1;
  int result;
  do {
    result = ftruncate(fd, static_cast<off_t>(size));
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}
