// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host_pipe.h"

#include <fcntl.h>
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
