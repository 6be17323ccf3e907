// SPDX-License-Identifier: GPL-3.0-or-later
// Tools > Check…: what the consistency check found in the open container's file system, one
// finding a row, under a line that sums it up. "Repair…" (for a writable container whose
// findings include what an interruption leaves) asks first, then runs `repair` and shows the
// check that follows it.
#pragma once
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/stattext.h>

#include <functional>

#include "container/volume_check.h"

class VLCheckDialog : public wxDialog {
 public:
  VLCheckDialog(wxWindow* parent, const wxString& containerName, const VolumeCheck& check,
                bool writable);

  // Repairs the volume into *check and the count of clusters it freed; the error, or empty.
  std::function<wxString(VolumeCheck* check, uint32_t* freed)> repair;

  // Shows `check`: the summary, the findings, and Repair enabled when it would help.
  void ShowCheck(const VolumeCheck& check);
  // Asks, then repairs (what Repair… does).
  void Repair();

  wxStaticText* summary;
  wxListBox* findings;
  wxButton* repairButton;

 private:
  wxString containerName_;
  VolumeCheck check_;
  bool writable_;
};

// "No problems: 12 files, 3 folders." or "3 problems found." and its kin.
wxString CheckSummary(const VolumeCheck& check);
