// SPDX-License-Identifier: GPL-3.0-or-later
// Messages for engine refusals that deserve their own text rather than the engine's number.
#pragma once
#include <wx/string.h>

#include <string>

#include "fs/file_system.h"

// "Invalid file name: %s." with the last name of `path`, when `error` says the volume cannot
// take that name; an empty text for every other error.
wxString InvalidNameText(const FsStatus& status, const std::string& path);
