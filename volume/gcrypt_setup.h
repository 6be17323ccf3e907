// SPDX-License-Identifier: GPL-3.0-or-later
// One-time initialisation of libgcrypt, which must run before any other libgcrypt call.
#pragma once

// Checks the library version and finishes its initialisation (once per process, thread-safe).
// false when the installed libgcrypt is older than the one the program was built against.
bool EnsureGcrypt();
