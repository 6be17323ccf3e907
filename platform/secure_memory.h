// SPDX-License-Identifier: GPL-3.0-or-later
// Locking memory against paging and wiping it so the compiler cannot drop the zeroing.
#pragma once
#include <cstddef>

// Asks the kernel to keep the range in RAM. The result is deliberately not examined:
// an unprivileged process may hit RLIMIT_MEMLOCK, and the program still has to work.
// Locks stack per page: a page stays locked until every range locked on it has been unlocked,
// so two secrets sharing a page never unlock each other. Each UnlockMemory must match one
// earlier LockMemory of the same range. Thread-safe.
void LockMemory(const void* address, size_t length);
void UnlockMemory(const void* address, size_t length);

// Overwrites the range with zeros; never optimised away.
void WipeMemory(void* address, size_t length);
