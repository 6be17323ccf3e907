// SPDX-License-Identifier: GPL-3.0-or-later
#include "container/stop_point.h"

#include <wx/intl.h>

wxString InterruptedText() { return _("Interrupted."); }
