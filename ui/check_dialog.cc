// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/check_dialog.h"

#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>

#include "container/text_conversion.h"
#include "ui/dialog_layout.h"
#include "ui/tool_dialog_rows.h"

wxString CheckSummary(const VolumeCheck& check) {
  if (check.problems.empty()) {
    const wxString files =
        wxString::Format(wxPLURAL("%u file", "%u files", check.files), check.files);
    const wxString folders =
        wxString::Format(wxPLURAL("%u folder", "%u folders", check.folders), check.folders);
    return wxString::Format(_("No problems found (%s, %s)."), files, folders);
  }
  return wxString::Format(
      wxPLURAL("%zu problem found:", "%zu problems found:", check.problems.size()),
      check.problems.size());
}

VLCheckDialog::VLCheckDialog(wxWindow* parent, const wxString& containerName,
                             const VolumeCheck& check, bool writable)
    : wxDialog(parent, wxID_ANY, wxString::Format(_(L"Check of \u201C%s\u201D"), containerName),
               wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      containerName_(containerName),
      writable_(writable) {
  summary = new wxStaticText(this, wxID_ANY, wxEmptyString);
  findings = new wxListBox(this, wxID_ANY, wxDefaultPosition, FromDIP(wxSize(520, 150)), 0, nullptr,
                           wxLB_SINGLE | wxLB_HSCROLL);
  repairButton = new wxButton(this, wxID_ANY, _(L"&Repair\u2026"));
  auto* close = new wxButton(this, wxID_CANCEL, _("&Close"));
  const int side = FromDIP(10);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(summary, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, side);
  sizer->Add(findings, 1, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, side);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(repairButton, 0, wxRIGHT, side);
  buttons->AddStretchSpacer();
  buttons->Add(close, 0);
  sizer->Add(buttons, 0, wxEXPAND | wxALL, side);
  SetSizer(sizer);
  SetEscapeId(wxID_CANCEL);
  close->SetDefault();
  repairButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Repair(); });
  ShowCheck(check);
  FinishDialogLayout(this, wxDefaultSize);
  close->SetFocus();
}

void VLCheckDialog::ShowCheck(const VolumeCheck& check) {
  check_ = check;
  summary->SetLabel(CheckSummary(check));
  findings->Clear();
  for (const std::string& problem : check.problems) findings->Append(Widen(problem));
  const bool listed = !check.problems.empty();
  const bool changed = findings->IsShown() != listed;
  findings->Show(listed);
  repairButton->Enable(writable_ && check.repairable);
  repairButton->SetToolTip(writable_ ? wxString() : _("The container is open read-only."));
  // Without findings the dialog is the summary and its buttons.
  if (changed) FitAboutCentre(this, true);
  Layout();
}

void VLCheckDialog::Repair() {
  if (!repair || !check_.repairable) return;
  wxMessageDialog question(
      this,
      wxString::Format(wxPLURAL(L"Free %u lost cluster of \u201C%s\u201D?",
                                L"Free %u lost clusters of \u201C%s\u201D?", check_.lostClusters),
                       check_.lostClusters, containerName_),
      _("Repair"), wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION);
  question.SetExtendedMessage(
      _("The repair writes to the container: it frees what no file holds and puts back what an "
        "interrupted rename left behind. Files and folders keep their contents."));
  question.SetYesNoLabels(_("&Repair"), _("&Cancel"));
  if (question.ShowModal() != wxID_YES) return;
  VolumeCheck after;
  uint32_t freed = 0;
  const wxString error = repair(&after, &freed);
  if (!error.empty()) {
    wxMessageBox(error, _("Error"), wxOK | wxICON_ERROR, this);
    return;
  }
  ShowCheck(after);
  summary->SetLabel(
      wxString::Format(wxPLURAL("Freed %u lost cluster. ", "Freed %u lost clusters. ", freed),
                       freed) +
      CheckSummary(after));
  FitAboutCentre(this, true);
}
