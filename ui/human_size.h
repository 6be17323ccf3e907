// SPDX-License-Identifier: GPL-3.0-or-later
// File sizes as the listing shows them: "0 B", "1023 B", "1.5 KiB", "3.0 MiB".
#pragma once
#include <wx/string.h>

#include <cstdint>

// Bytes below 1024 as "<n> B"; larger sizes in KiB, MiB, GiB or TiB (powers of 1024, named as
// such, as every size the window shows) with one decimal.
wxString HumanReadableSize(uint64_t bytes);
