// SPDX-License-Identifier: GPL-3.0-or-later
// File sizes as the listing shows them: "0 B", "1023 B", "1.5 kB", "3.0 MB".
#pragma once
#include <wx/string.h>

#include <cstdint>

// Bytes below 1024 as "<n> B"; larger sizes in kB, MB, GB or TB (powers of 1024) with one
// decimal.
wxString HumanReadableSize(uint64_t bytes);
