// SPDX-License-Identifier: GPL-3.0-or-later
#include "container/engine_messages.h"

#include <wx/intl.h>

#include "container/text_conversion.h"

wxString InvalidNameText(FatError error, const std::string& path) {
  if (error != kFatBadName) return wxString();
  return wxString::Format(_("Invalid file name: %s."), Widen(LastPathComponent(path)));
}
