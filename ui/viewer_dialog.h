// The internal viewer: a modal dialog with an HTML window showing one file of the toolkit's
// in-memory file system. HTML pages are rendered, pictures shown, anything else shown as text.
#pragma once
#include <wx/window.h>

// Shows "memory:" + `memoryName` in a new modal viewer titled `memoryName`, sized to the laid-out
// page, and destroys the viewer when it closes. The in-memory file is left in place.
void ShowViewer(wxWindow* parent, const wxString& memoryName);

// Registers the toolkit's picture decoders (PNG, JPEG, GIF and the others) once per process.
void RegisterViewerImageHandlers();
