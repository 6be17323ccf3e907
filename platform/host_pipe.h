// SPDX-License-Identifier: GPL-3.0-or-later
// Pipes between the threads or processes of this program.
#pragma once
#include "platform/unique_fd.h"

// Both ends of a new pipe, close-on-exec. false with errno (both ends left empty).
bool OpenHostPipe(UniqueFd* readEnd, UniqueFd* writeEnd);
