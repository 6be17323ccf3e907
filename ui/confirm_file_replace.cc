// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/confirm_file_replace.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>

wxIMPLEMENT_DYNAMIC_CLASS(VLConfirmFileReplace, wxDialog);

VLConfirmFileReplace::VLConfirmFileReplace() = default;

VLConfirmFileReplace::VLConfirmFileReplace(wxWindow* parent, wxWindowID id, const wxString& caption,
                                           const wxPoint& pos, const wxSize& size, long style) {
  Create(parent, id, caption, pos, size, style);
}

bool VLConfirmFileReplace::Create(wxWindow* parent, wxWindowID id, const wxString& caption,
                                  const wxPoint& pos, const wxSize& size, long style) {
  SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
  if (!wxDialog::Create(parent, id, caption, pos, size, style, "dialog")) return false;
  CreateControls();
  Centre(wxBOTH);
  SetMinSize(wxSize(480, 240));
  return true;
}

void VLConfirmFileReplace::CreateControls() {
  auto* outer = new wxBoxSizer(wxVERTICAL);
  SetSizer(outer);
  auto* texts = new wxBoxSizer(wxVERTICAL);
  outer->Add(texts, 0, wxEXPAND | wxALL, 5);

  questionText = new wxStaticText(this, wxID_STATIC, _("This folder already contains a file name"),
                                  wxDefaultPosition, wxDefaultSize, 0, "staticText");
  texts->Add(questionText, 0, wxALL, 5);
  texts->Add(5, 5, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  texts->Add(5, 5, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  texts->Add(new wxStaticText(this, wxID_STATIC, _("Would you like to replace the existing file"),
                              wxDefaultPosition, wxDefaultSize, 0, "staticText"),
             0, wxALL, 5);
  existingSizeText = new wxStaticText(this, wxID_STATIC, _("Static text"), wxDefaultPosition,
                                      wxDefaultSize, 0, "staticText");
  existingTimeText = new wxStaticText(this, wxID_STATIC, wxEmptyString);
  auto* existingRow = new wxBoxSizer(wxHORIZONTAL);
  existingRow->Add(existingSizeText, 0, wxRIGHT, 20);
  existingRow->Add(existingTimeText, 0);
  texts->Add(existingRow, 0, wxALL, 5);
  texts->Add(new wxStaticText(this, wxID_STATIC, _("with this one?"), wxDefaultPosition,
                              wxDefaultSize, 0, "staticText"),
             0, wxALL, 5);
  newSizeText = new wxStaticText(this, wxID_STATIC, _("Static text"), wxDefaultPosition,
                                 wxDefaultSize, 0, "staticText");
  newTimeText = new wxStaticText(this, wxID_STATIC, wxEmptyString);
  auto* newRow = new wxBoxSizer(wxHORIZONTAL);
  newRow->Add(newSizeText, 0, wxRIGHT, 20);
  newRow->Add(newTimeText, 0);
  texts->Add(newRow, 0, wxALL, 5);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  outer->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 5);
  const struct {
    wxWindowID id;
    const char* label;
  } kButtons[] = {{wxID_YES, wxTRANSLATE("Yes")},
                  {wxID_YESTOALL, wxTRANSLATE("Yes to all")},
                  {wxID_NO, wxTRANSLATE("No")},
                  {wxID_NOTOALL, wxTRANSLATE("No to all")},
                  {wxID_CANCEL, wxTRANSLATE("Cancel")}};
  for (const auto& button : kButtons) {
    buttons->Add(new wxButton(this, button.id, wxGetTranslation(button.label), wxDefaultPosition,
                              wxDefaultSize, 0, wxDefaultValidator, "button"),
                 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
  }
  outer->SetSizeHints(this);
}

void VLConfirmFileReplace::OnAnswer(wxCommandEvent& event) {
  if (IsModal()) {
    EndModal(event.GetId());
  } else {
    Hide();
  }
}

// clang-format off
wxBEGIN_EVENT_TABLE(VLConfirmFileReplace, wxDialog)
  EVT_BUTTON(wxID_YES, VLConfirmFileReplace::OnAnswer)
  EVT_BUTTON(wxID_YESTOALL, VLConfirmFileReplace::OnAnswer)
  EVT_BUTTON(wxID_NO, VLConfirmFileReplace::OnAnswer)
  EVT_BUTTON(wxID_NOTOALL, VLConfirmFileReplace::OnAnswer)
wxEND_EVENT_TABLE()
