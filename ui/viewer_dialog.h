// SPDX-License-Identifier: GPL-3.0-or-later
// The internal viewer: a modal dialog showing one file of the toolkit's in-memory file system.
// Pictures are shown whole (scaled down to fit when larger than the screen, or at 100 % with
// scroll bars); HTML pages are rendered and anything else is shown as text in an HTML window.
#pragma once
#include <wx/html/htmlwin.h>
#include <wx/window.h>

#include <functional>

// Shows "memory:" + `memoryName` in a new modal viewer titled `memoryName`, sized to the laid-out
// page or the picture. When it closes, its HTML window drops the page it holds, a picture's
// decoded pixels are overwritten, and the viewer is destroyed.
// The in-memory file is left in place.
void ShowViewer(wxWindow* parent, const wxString& memoryName);

// Registers the toolkit's picture decoders (PNG, JPEG, GIF and the others) once per process.
void RegisterViewerImageHandlers();

// Called with the viewer's HTML window once the viewer has closed and its page was dropped, before
// the window is destroyed; tests look there at what the toolkit still holds. An empty function
// (the default) does nothing.
void SetViewerClosedObserver(std::function<void(wxHtmlWindow& html)> observer);
