// SPDX-License-Identifier: GPL-3.0-or-later
// The Properties dialog of one container entry: name, location, size, dates, 8.3 name and
// attributes, read-only text the user can select and copy.
#pragma once
#include <wx/dialog.h>

#include "container/entry_properties.h"

// "2026-12-15 14:03:22" in local time, or the date alone; "—" for a time not known.
wxString DateText(const FsTime& when);
wxString DateTimeText(const FsTime& when);
// "Read-only, Hidden, System, Archive" (those set, in this order), or "None".
wxString AttributeText(uint32_t attributes);

class VLPropertiesDialog : public wxDialog {
 public:
  // `folder` is the container folder that holds the entry ("/docs/").
  VLPropertiesDialog(wxWindow* parent, const wxString& folder, const EntryProperties& entry);

  // The rows shown, label and value, in order (for tests and the layout).
  std::vector<std::pair<wxString, wxString>> rows;
};
