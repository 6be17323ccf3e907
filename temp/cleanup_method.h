// SPDX-License-Identifier: GPL-3.0-or-later
// The clean-up of the temporary folder by the method the user chose.
#pragma once
#include <wx/string.h>

#include "temp/temp_directory.h"

// Cleans `folder` by `method` (a DeleteMethod): DeleteTreeNormal, DeleteTreeSecure, or Eraser
// started on it with `eraserCommandline` and `eraserArguments`. DontDelete and any value outside
// DeleteMethod leave everything in place; so does an empty `folder`.
void CleanTempDirectory(const wxString& folder, int method, const wxString& eraserCommandline,
                        const wxString& eraserArguments);
