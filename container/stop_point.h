// SPDX-License-Identifier: GPL-3.0-or-later
// Where the container layer honours a stop request (platform/stop_request.h): between the pieces
// of a file copy and between the items of a tree workflow. A copy that stops fails like any other
// failed copy (the file is abandoned, the volume stays consistent) with InterruptedText() as its
// message.
#pragma once
#include <wx/string.h>

#include "platform/stop_request.h"

// "Interrupted.", translated.
wxString InterruptedText();
