// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/standard_output.h"

#include <errno.h>

#include <cstdio>
#include <cstring>

#include "cli/command_line.h"

int FinishStandardOutput(int status) {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  if (flushed && !std::ferror(stdout)) return status;
  const int error = errno != 0 ? errno : EIO;
  std::fprintf(stderr, "vaultlens-cli: write error: %s\n", std::strerror(error));
  return status == kExitOk ? kExitFailed : status;
}
