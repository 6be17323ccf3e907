// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/failure_summary_dialog.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>

#include <algorithm>

VLFailureSummary::VLFailureSummary(wxWindow* parent, const wxString& title,
                                   const wxString& message,
                                   const std::vector<FailedItem>& failures)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
  auto* outer = new wxBoxSizer(wxVERTICAL);
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  top->Add(new wxStaticBitmap(this, wxID_ANY,
                              wxArtProvider::GetBitmap(wxART_ERROR, wxART_MESSAGE_BOX)),
           0, wxALL, 10);
  messageText = new wxStaticText(this, wxID_ANY, message);
  top->Add(messageText, 1, wxALIGN_CENTER_VERTICAL | wxALL, 10);
  outer->Add(top, 0, wxEXPAND);

  details = new wxCollapsiblePane(this, wxID_ANY, _("Details"), wxDefaultPosition, wxDefaultSize,
                                  wxCP_DEFAULT_STYLE | wxCP_NO_TLW_RESIZE);
  wxWindow* pane = details->GetPane();
  failureList = new wxListView(pane, wxID_ANY, wxDefaultPosition, wxSize(560, 220),
                               wxLC_REPORT | wxLC_SINGLE_SEL);
  failureList->AppendColumn(_("Name"));
  failureList->AppendColumn(_("Reason"));
  for (const FailedItem& failure : failures) {
    const long row = failureList->InsertItem(failureList->GetItemCount(), failure.name);
    // One line per row: the reason's own line breaks would be cut off.
    wxString reason = failure.reason;
    reason.Replace("\n\n", " ");
    reason.Replace("\n", " ");
    failureList->SetItem(row, 1, reason);
  }
  failureList->SetColumnWidth(0, wxLIST_AUTOSIZE_USEHEADER);
  failureList->SetColumnWidth(0, std::min(failureList->GetColumnWidth(0), 260));
  failureList->SetColumnWidth(1, wxLIST_AUTOSIZE_USEHEADER);
  auto* paneSizer = new wxBoxSizer(wxVERTICAL);
  paneSizer->Add(failureList, 1, wxEXPAND | wxALL, 5);
  pane->SetSizer(paneSizer);
  outer->Add(details, 1, wxEXPAND | wxLEFT | wxRIGHT, 10);
  // The dialog grows and shrinks with the list.
  details->Bind(wxEVT_COLLAPSIBLEPANE_CHANGED, [this](wxCollapsiblePaneEvent&) {
    GetSizer()->SetSizeHints(this);
    Layout();
  });

  auto* buttons = new wxStdDialogButtonSizer;
  buttons->AddButton(new wxButton(this, wxID_OK));
  buttons->Realize();
  outer->Add(buttons, 0, wxEXPAND | wxALL, 10);
  SetSizerAndFit(outer);
  SetEscapeId(wxID_OK);
  CentreOnParent();
}
