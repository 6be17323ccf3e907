#include "container/stop_point.h"

#include <wx/intl.h>

wxString InterruptedText() { return _("Interrupted."); }
