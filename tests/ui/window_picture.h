// SPDX-License-Identifier: GPL-3.0-or-later
// A picture of a window for a person to look at: the toolkit draws the window and its controls
// into a PNG file, without the window manager's frame, whatever the X server shows.
#pragma once
#include <wx/string.h>
#include <wx/window.h>

// Draws the shown window `window` into the PNG file `path`; false when it could not be written.
bool SaveWindowPicture(wxWindow* window, const wxString& path);
// With VL_SCREENSHOT_DIR set, shows `window` and saves its picture there as NAME.png; otherwise
// does nothing.
void PictureForALook(wxWindow* window, const wxString& name);
