// SPDX-License-Identifier: GPL-3.0-or-later
// Collects the toolkit's error log instead of showing it.
#pragma once
#include <wx/log.h>

#include <vector>

class CapturedLog : public wxLog {
 public:
  CapturedLog() : previous_(wxLog::SetActiveTarget(this)) {}
  ~CapturedLog() override { wxLog::SetActiveTarget(previous_); }
  std::vector<wxString> messages;

 protected:
  void DoLogTextAtLevel(wxLogLevel, const wxString& text) override { messages.push_back(text); }

 private:
  wxLog* previous_;
};
