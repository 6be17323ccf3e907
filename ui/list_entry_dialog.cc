// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/list_entry_dialog.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include "ui/dialog_layout.h"
#include "ui/ids.h"

wxIMPLEMENT_ABSTRACT_CLASS(ListEntryDialog, wxDialog);

bool ListEntryDialog::CreateEntry(wxWindow* parent, wxWindowID id, const wxString& title,
                                  const wxPoint& pos, const wxSize& size, long style,
                                  const wxString& firstLabel, const wxString& firstTip,
                                  const wxString& secondLabel) {
  SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
  if (!wxDialog::Create(parent, id, title, pos, size, style, "dialog")) return false;
  auto* outer = new wxBoxSizer(wxVERTICAL);
  SetSizer(outer);
  // Labels, fields and the browse button each in their own column, so that the fields line up.
  auto* grid = new wxFlexGridSizer(3, 5, 5);
  grid->AddGrowableCol(1);
  outer->Add(grid, 0, wxEXPAND | wxALL, 10);
  auto addLabel = [&](const wxString& label) {
    grid->Add(new wxStaticText(this, wxID_STATIC, label, wxDefaultPosition, wxDefaultSize, 0,
                               "staticText"),
              0, wxALIGN_CENTER_VERTICAL);
  };

  addLabel(firstLabel);
  firstField_ = new wxTextCtrl(this, kEditFirstFieldId, wxEmptyString, wxDefaultPosition,
                               wxDefaultSize, 0, wxDefaultValidator, "text");
  firstField_->SetToolTip(firstTip);
  grid->Add(firstField_, 1, wxEXPAND | wxALIGN_CENTER_VERTICAL);
  grid->AddSpacer(0);
  addLabel(secondLabel);
  grid->Add(CreateSecondControl(), 1, wxEXPAND | wxALIGN_CENTER_VERTICAL);
  if (wxWindow* button = CreateSecondButton())
    grid->Add(button, 0, wxALIGN_CENTER_VERTICAL);
  else
    grid->AddSpacer(0);

  problemText = new wxStaticText(this, wxID_ANY, wxEmptyString);
  problemText->SetForegroundColour(wxColour(176, 0, 32));
  outer->Add(problemText, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
  problemText->Hide();
  outer->AddStretchSpacer();

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  outer->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 5);
  buttons->Add(new wxButton(this, wxID_OK, _("&Ok"), wxDefaultPosition, wxDefaultSize, 0,
                            wxDefaultValidator, "button"),
               0, wxALL, 5);
  buttons->Add(new wxButton(this, wxID_CANCEL, _("&Cancel"), wxDefaultPosition, wxDefaultSize, 0,
                            wxDefaultValidator, "button"),
               0, wxALL, 5);
  FinishDialogLayout(this, wxSize(480, 160));
  return true;
}

void ListEntryDialog::ShowProblem(const wxString& problem) {
  problemText->SetLabel(problem);
  problemText->Show(!problem.empty());
  const wxSize fitting = GetSizer()->ComputeFittingWindowSize(this);
  if (fitting.y > GetSize().y) SetSize(GetSize().x, fitting.y);
  Layout();
}
