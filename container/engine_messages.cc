// SPDX-License-Identifier: GPL-3.0-or-later
#include "container/engine_messages.h"

#include <errno.h>
#include <wx/intl.h>

#include "container/text_conversion.h"

wxString InvalidNameText(const FsStatus& status, const std::string& path) {
  if (status.code() != EILSEQ) return wxString();
  return wxString::Format(_("Invalid file name: %s."), Widen(LastPathComponent(path)));
}
