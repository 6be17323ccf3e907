#include "ui/temp_options_dialog.h"

#include <wx/button.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

wxIMPLEMENT_DYNAMIC_CLASS(VLOptions, wxDialog);

// clang-format off
wxBEGIN_EVENT_TABLE(VLOptions, wxDialog)
  EVT_BUTTON(kOptionsFolderBrowseId, VLOptions::OnBrowseFolder)
  EVT_BUTTON(kOptionsEraserBrowseId, VLOptions::OnBrowseEraser)
  EVT_BUTTON(kOptionsRestoreDefaultsId, VLOptions::OnRestoreDefaults)
  EVT_BUTTON(wxID_OK, VLOptions::OnConfirm)
  EVT_BUTTON(wxID_APPLY, VLOptions::OnConfirm)
wxEND_EVENT_TABLE()
    // clang-format on

    namespace {
  wxString MethodHelp() {
    return wxString::Format(
        "\"%s\"%s\n\"%s\"%s\n\"%s\"%s\n\"%s\"%s", _("Don't delete"),
        _(" does not delete the temporary files/directories."), _("Normal delete"),
        _(" deletes the temporary files/directories using the system's delete mechanism (Files can "
          "be recovered by undelete software)."),
        _("Vaultlens secure delete"),
        _(" overwrites the files with null characters and then renames them to ~ before deleting "
          "them. Directories are also rename to ~ before deletion."),
        _("Eraser secure delete"),
        _(" uses the software Eraser commandline to delete the temporary files/directories."));
  }

  wxStaticText* Label(wxWindow * parent, const wxString& text) {
    return new wxStaticText(parent, wxID_STATIC, text, wxDefaultPosition, wxDefaultSize, 0,
                            "staticText");
  }

  wxTextCtrl* Field(wxWindow * parent, wxWindowID id, const wxString& tip) {
    auto* field = new wxTextCtrl(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                                 wxDefaultValidator, "text");
    field->SetToolTip(tip);
    return field;
  }

  wxButton* Button(wxWindow * parent, wxWindowID id, const wxString& label,
                   const wxSize& size = wxDefaultSize) {
    return new wxButton(parent, id, label, wxDefaultPosition, size, 0, wxDefaultValidator,
                        "button");
  }

}  // namespace

VLOptions::VLOptions() = default;

VLOptions::VLOptions(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                     const wxSize& size, long style) {
  Create(parent, id, title, pos, size, style);
}

bool VLOptions::Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                       const wxSize& size, long style) {
  SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
  if (!wxDialog::Create(parent, id, title, pos, size, style, "dialog")) return false;
  CreateControls();
  TransferDataToWindow();
  Centre(wxBOTH);
  SetMinSize(wxSize(480, 240));
  return true;
}

void VLOptions::CreateControls() {
  auto* outer = new wxBoxSizer(wxVERTICAL);
  SetSizer(outer);
  auto* rows = new wxBoxSizer(wxVERTICAL);
  outer->Add(rows, 1, wxEXPAND | wxALL, 5);
  auto addRow = [&]() {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    rows->Add(row, 1, wxEXPAND | wxALL, 5);
    return row;
  };
  const int kCell = wxALIGN_CENTER_VERTICAL | wxALL;

  wxBoxSizer* row = addRow();
  row->Add(Label(this, _("Temporary directory path")), 0, kCell, 5);
  folderField = Field(this, kOptionsFolderFieldId, _("Path for temporary files/directories."));
  row->Add(folderField, 1, kCell, 5);
  row->Add(Button(this, kOptionsFolderBrowseId, "...", wxSize(30, -1)), 0, kCell, 5);

  row = addRow();
  row->Add(Label(this, _("Method to delete temp files")), 0, kCell, 5);
  const wxString methods[] = {_("Don't delete"), _("Normal delete"), _("Vaultlens secure delete"),
                              _("Eraser secure delete")};
  methodChoice = new wxChoice(this, kOptionsMethodChoiceId, wxDefaultPosition, wxDefaultSize,
                              WXSIZEOF(methods), methods, 0, wxDefaultValidator, "choice");
  methodChoice->SetToolTip(MethodHelp());
  row->Add(methodChoice, 0, kCell, 5);

  row = addRow();
  row->Add(Label(this, _("Eraser command line path")), 0, kCell, 5);
  eraserPathField =
      Field(this, kOptionsEraserPathId, _("Path to Eraser commandline (eraserd.exe)."));
  row->Add(eraserPathField, 1, kCell, 5);
  row->Add(Button(this, kOptionsEraserBrowseId, "...", wxSize(30, -1)), 0, kCell, 5);

  row = addRow();
  row->Add(Label(this, _("Eraser arguments")), 0, kCell, 5);
  eraserArgumentsField =
      Field(this, kOptionsEraserArgumentsId,
            _("Arguments for Eraser commandline. -folder and -subfolders arguments will be "
              "automatically added."));
  row->Add(eraserArgumentsField, 1, kCell, 5);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  outer->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
  buttons->Add(Button(this, wxID_OK, _("&OK")), 0, kCell, 5);
  buttons->Add(Button(this, wxID_CANCEL, _("&Cancel")), 0, kCell, 5);
  buttons->Add(Button(this, wxID_APPLY, _("&Apply")), 0, kCell, 5);
  buttons->Add(Button(this, kOptionsRestoreDefaultsId, _("&Restore Defaults")), 0, kCell, 5);
  outer->SetSizeHints(this);
}

TempSettings VLOptions::Values() const {
  return {temporaryDirectory, deleteTempMethod, eraserCommandline, eraserArguments};
}

void VLOptions::SetValues(const TempSettings& settings) {
  temporaryDirectory = settings.temporaryDirectory;
  deleteTempMethod = settings.deleteTempMethod;
  eraserCommandline = settings.eraserCommandline;
  eraserArguments = settings.eraserArguments;
}

bool VLOptions::TransferDataToWindow() {
  folderField->ChangeValue(temporaryDirectory);
  // A stored method outside the list shows no selection and cleans up nothing.
  methodChoice->SetSelection(
      deleteTempMethod >= 0 && deleteTempMethod < int(methodChoice->GetCount()) ? deleteTempMethod
                                                                                : wxNOT_FOUND);
  eraserPathField->ChangeValue(eraserCommandline);
  eraserArgumentsField->ChangeValue(eraserArguments);
  return true;
}

bool VLOptions::TransferDataFromWindow() {
  temporaryDirectory = folderField->GetValue();
  deleteTempMethod = methodChoice->GetSelection();
  eraserCommandline = eraserPathField->GetValue();
  eraserArguments = eraserArgumentsField->GetValue();
  return true;
}

void VLOptions::OnBrowseFolder(wxCommandEvent&) {
  wxDirDialog dialog(this, _("Choose directory to store temporary files"), wxFileName::GetTempDir(),
                     wxDD_DEFAULT_STYLE, wxDefaultPosition, wxDefaultSize, wxDirDialogNameStr);
  if (dialog.ShowModal() == wxID_OK && !dialog.GetPath().empty()) {
    folderField->SetValue(dialog.GetPath());
  }
}

void VLOptions::OnBrowseEraser(wxCommandEvent&) {
  // Programs here have no ".exe" ending, so every file is offered as well.
  wxFileDialog dialog(this, _("Eraser commandline"), wxEmptyString, wxEmptyString,
                      _("Executable files |*.exe|All files|*"), wxFD_OPEN, wxDefaultPosition,
                      wxDefaultSize, "filedlg");
  dialog.Centre(wxBOTH);
  if (dialog.ShowModal() == wxID_OK && !dialog.GetPath().empty()) {
    eraserPathField->SetValue(dialog.GetPath());
  }
}

void VLOptions::OnRestoreDefaults(wxCommandEvent&) {
  folderField->SetValue(kDefaultTemporaryDirectory);
  methodChoice->SetSelection(kDefaultDeleteTempMethod);
  eraserPathField->SetValue(kDefaultEraserCommandline);
  eraserArgumentsField->SetValue(kDefaultEraserArguments);
}

void VLOptions::OnConfirm(wxCommandEvent& event) {
  if (!Validate() || !TransferDataFromWindow()) return;
  if (onConfirm) onConfirm();
  if (event.GetId() != wxID_OK) return;
  if (IsModal()) {
    EndModal(wxID_OK);
  } else {
    Hide();
  }
}
