// SPDX-License-Identifier: GPL-3.0-or-later
// Pipes between the threads or processes of this program, and pipes it writes into.
#pragma once
#include <cstddef>

#include "platform/unique_fd.h"

// Both ends of a new pipe, close-on-exec. false with errno (both ends left empty).
bool OpenHostPipe(UniqueFd* readEnd, UniqueFd* writeEnd);

// Grows the kernel buffer of `fd` to at least `bytes` when `fd` is a pipe whose buffer is smaller
// and the host allows it, so that its reader takes large pieces instead of 64 KiB at a time. Any
// other descriptor, and a pipe the host will not grow, is left as it was.
void GrowPipeBuffer(int fd, size_t bytes);
