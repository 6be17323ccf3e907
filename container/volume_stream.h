// SPDX-License-Identifier: GPL-3.0-or-later
// The open volume's plaintext sectors streamed to a host descriptor (a pipe, standard output).
#pragma once
#include "container/container.h"

// Writes the volume's sectors (as many as its file system counts) to `fd` in order. A stop
// request ends it part way (the reader then has part of a volume, as with any cut pipe). true,
// or false with errorText set.
[[nodiscard]] bool StreamVolume(Container& container, int fd);
