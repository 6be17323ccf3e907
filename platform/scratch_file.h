// SPDX-License-Identifier: GPL-3.0-or-later
// A file that lives in memory only and has no name: for laying bytes out at their places in a
// file of some size without a host file (unwritten parts take no memory and read as zeros).
#pragma once
#include <cstdint>

// An anonymous file of `size` bytes, all zero, open for reading and writing (close-on-exec).
// The descriptor, or -1 with errno set. Closing it releases everything.
int CreateScratchFile(uint64_t size);
