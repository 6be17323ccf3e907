// SPDX-License-Identifier: GPL-3.0-or-later
// The one box at the end of an export, import or delete in which files failed: a plain sentence
// ("3 of 120 files could not be imported."), and under "Details" the list of what failed, each
// with the reason the system gave.
#pragma once
#include <wx/collpane.h>
#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>

#include <vector>

struct FailedItem {
  wxString name;    // the file or folder, as the user knows it
  wxString reason;  // the complete message of the failure
};

class VLFailureSummary : public wxDialog {
 public:
  VLFailureSummary(wxWindow* parent, const wxString& title, const wxString& message,
                   const std::vector<FailedItem>& failures);

  wxStaticText* messageText = nullptr;
  wxCollapsiblePane* details = nullptr;
  wxListView* failureList = nullptr;  // one row per failure: name, reason
};
