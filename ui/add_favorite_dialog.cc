#include "ui/add_favorite_dialog.h"

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "ui/dialog_layout.h"
#include "ui/ids.h"

wxIMPLEMENT_DYNAMIC_CLASS(VLAddFavorite, wxDialog);

VLAddFavorite::VLAddFavorite(wxWindow* parent, wxWindowID id, const wxString& title,
                             const wxPoint& pos, const wxSize& size, long style) {
  Create(parent, id, title, pos, size, style);
}

bool VLAddFavorite::Create(wxWindow* parent, wxWindowID id, const wxString& title,
                           const wxPoint& pos, const wxSize& size, long style) {
  SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
  if (!wxDialog::Create(parent, id, title, pos, size, style, "dialog")) return false;
  CreateControls();
  FinishDialogLayout(this, wxSize(480, 160));
  return true;
}

void VLAddFavorite::CreateControls() {
  auto* outer = new wxBoxSizer(wxVERTICAL);
  SetSizer(outer);
  auto* inner = new wxBoxSizer(wxVERTICAL);
  outer->Add(inner, 1, wxEXPAND | wxALL, 5);
  const int centred = wxALIGN_CENTER_VERTICAL | wxALL;

  auto* nameRow = new wxBoxSizer(wxHORIZONTAL);
  inner->Add(nameRow, 1, wxEXPAND | wxALL, 5);
  nameRow->Add(new wxStaticText(this, wxID_STATIC, _("Favorite's name"), wxDefaultPosition,
                                wxDefaultSize, 0, "staticText"),
               0, centred, 5);
  nameField = new wxTextCtrl(this, kEditFirstFieldId, wxEmptyString, wxDefaultPosition,
                             wxDefaultSize, 0, wxDefaultValidator, "text");
  nameField->SetToolTip(_("Name for TrueCrypt container."));
  nameRow->Add(nameField, 1, centred, 5);

  auto* pathRow = new wxBoxSizer(wxHORIZONTAL);
  inner->Add(pathRow, 1, wxEXPAND | wxALL, 5);
  pathRow->Add(new wxStaticText(this, wxID_STATIC, _("Favorite's path"), wxDefaultPosition,
                                wxDefaultSize, 0, "staticText"),
               0, centred, 5);
  pathField = new wxTextCtrl(this, kEditSecondFieldId, wxEmptyString, wxDefaultPosition,
                             wxDefaultSize, 0, wxDefaultValidator, "text");
  pathField->SetToolTip(_("Path for TrueCrypt container."));
  pathRow->Add(pathField, 1, centred, 5);
  pathRow->Add(new wxButton(this, kEditBrowseId, "...", wxDefaultPosition, wxSize(30, -1), 0,
                            wxDefaultValidator, "button"),
               0, centred, 5);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  inner->Add(buttons, 0, wxEXPAND | wxALL, 5);
  buttons->Add(new wxButton(this, wxID_OK, _("&Ok"), wxDefaultPosition, wxDefaultSize, 0,
                            wxDefaultValidator, "button"),
               0, centred, 5);
  buttons->Add(new wxButton(this, wxID_CANCEL, _("&Cancel"), wxDefaultPosition, wxDefaultSize, 0,
                            wxDefaultValidator, "button"),
               0, centred, 5);
}

bool VLAddFavorite::TransferDataToWindow() {
  nameField->SetValue(name);
  pathField->SetValue(path);
  return true;
}

bool VLAddFavorite::TransferDataFromWindow() {
  name = nameField->GetValue();
  path = pathField->GetValue();
  return true;
}

void VLAddFavorite::OnBrowse(wxCommandEvent&) {
  wxFileDialog dialog(this, _("Truecrypt file"), ".", wxEmptyString, ContainerFileWildcard(),
                      wxFD_OPEN, wxDefaultPosition, wxDefaultSize, "filedlg");
  dialog.Centre(wxBOTH);
  if (dialog.ShowModal() == wxID_OK) pathField->SetValue(dialog.GetPath());
}

// clang-format off
wxBEGIN_EVENT_TABLE(VLAddFavorite, wxDialog)
  EVT_BUTTON(kEditBrowseId, VLAddFavorite::OnBrowse)
wxEND_EVENT_TABLE()
