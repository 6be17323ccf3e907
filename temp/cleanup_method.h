// SPDX-License-Identifier: GPL-3.0-or-later
// The clean-up of the temporary folder by the method the user chose.
#pragma once
#include <wx/string.h>

#include "temp/temp_directory.h"

// Cleans `folder` by `method` (a DeleteMethod): DeleteTreeNormal, DeleteTreeSecure, or the
// eraser program `eraserCommandline` with `eraserArguments`: run on each file (EraseEachFile) when
// it erases files one at a time, as shred does, else started on the folder (RunEraser). DontDelete and any value outside
// DeleteMethod leave everything in place; so does an empty `folder`.
void CleanTempDirectory(const wxString& folder, int method, const wxString& eraserCommandline,
                        const wxString& eraserArguments);
