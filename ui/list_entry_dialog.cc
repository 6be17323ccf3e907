#include "ui/list_entry_dialog.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/stattext.h>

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
  auto* inner = new wxBoxSizer(wxVERTICAL);
  outer->Add(inner, 1, wxEXPAND | wxALL, 5);
  const int centred = wxALIGN_CENTER_VERTICAL | wxALL;
  auto addRow = [&](const wxString& label) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    inner->Add(row, 1, wxEXPAND | wxALL, 5);
    row->Add(new wxStaticText(this, wxID_STATIC, label, wxDefaultPosition, wxDefaultSize, 0,
                              "staticText"),
             0, centred, 5);
    return row;
  };

  wxBoxSizer* firstRow = addRow(firstLabel);
  firstField_ = new wxTextCtrl(this, kEditFirstFieldId, wxEmptyString, wxDefaultPosition,
                               wxDefaultSize, 0, wxDefaultValidator, "text");
  firstField_->SetToolTip(firstTip);
  firstRow->Add(firstField_, 1, centred, 5);
  AddSecondControls(addRow(secondLabel), centred);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  inner->Add(buttons, 0, wxEXPAND | wxALL, 5);
  buttons->Add(new wxButton(this, wxID_OK, _("&Ok"), wxDefaultPosition, wxDefaultSize, 0,
                            wxDefaultValidator, "button"),
               0, centred, 5);
  buttons->Add(new wxButton(this, wxID_CANCEL, _("&Cancel"), wxDefaultPosition, wxDefaultSize, 0,
                            wxDefaultValidator, "button"),
               0, centred, 5);
  FinishDialogLayout(this, wxSize(480, 160));
  return true;
}
