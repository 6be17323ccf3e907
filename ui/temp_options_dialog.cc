// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/temp_options_dialog.h"

#include <errno.h>
#include <wx/button.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>

#include "temp/secure_delete.h"
#include "temp/temp_directory.h"
#include "ui/chooser_action.h"
#include "ui/dialog_layout.h"

// Edits the four temporary-file options through two sets of state: the public values and the
// controls. TransferDataToWindow copies values to controls, and TransferDataFromWindow copies them
// back, which OnConfirm does only after InputProblem finds nothing wrong. Each edit of a text
// field runs UpdateEraserCall, which rebuilds the two explanatory texts from the controls, not
// from the values. Create must have run before anything that touches the controls, since their
// pointers are null until CreateControls sets them.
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

// Needed by the dynamic class macro, which creates objects without arguments. An object made this
// way has its default values but no window or controls until Create is called.
VLOptions::VLOptions() = default;

VLOptions::VLOptions(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                     const wxSize& size, long style) {
  Create(parent, id, title, pos, size, style);
}

bool VLOptions::Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                       const wxSize& size, long style) {
  // Command events from the controls stop at this dialog instead of travelling on to the parent's
  // handlers.
  SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
  if (!wxDialog::Create(parent, id, title, pos, size, style, "dialog")) return false;
  CreateControls();
  // Has to follow CreateControls, as it writes to the controls. They then show the values at once,
  // without waiting for the first showing.
  TransferDataToWindow();
  Centre(wxBOTH);
  // Set after CreateControls, so it replaces the minimum that SetSizeHints took from the contents.
  SetMinSize(wxSize(480, 240));
  return true;
}

void VLOptions::CreateControls() {
  auto* outer = new wxBoxSizer(wxVERTICAL);
  // Set on the dialog before anything is added, because GrowToFit, first reached through
  // UpdateEraserCall below, asks the dialog for its sizer.
  SetSizer(outer);
  // Labels, fields and browse buttons each in their own column, so that the fields line up.
  auto* grid = new wxFlexGridSizer(3, 5, 5);
  grid->AddGrowableCol(1);
  outer->Add(grid, 0, wxEXPAND | wxALL, 10);
  const int kLabel = wxALIGN_CENTER_VERTICAL;
  const int kField = wxEXPAND | wxALIGN_CENTER_VERTICAL;

  grid->Add(Label(this, _("Temporary directory path")), 0, kLabel);
  folderField = Field(this, kOptionsFolderFieldId, _("Path for temporary files/directories."));
  grid->Add(folderField, 1, kField);
  grid->Add(Button(this, kOptionsFolderBrowseId, BrowseLabel()), 0, kLabel);
  // The folder the copies really go to, "." (the default) or the typed one resolved.
  grid->AddSpacer(0);
  folderPathText = new wxStaticText(this, wxID_ANY, wxEmptyString);
  folderPathText->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
  grid->Add(folderPathText, 0, kField);
  grid->AddSpacer(0);

  grid->Add(Label(this, _("Method to delete temp files")), 0, kLabel);
  // The position in this list is the number kept in deleteTempMethod, and InputProblem compares it
  // with EraserDelete. Reordering the entries would change what stored settings mean.
  const wxString methods[] = {_("Don't delete"), _("Normal delete"), _("Vaultlens secure delete"),
                              _("Eraser secure delete")};
  methodChoice = new wxChoice(this, kOptionsMethodChoiceId, wxDefaultPosition, wxDefaultSize,
                              WXSIZEOF(methods), methods, 0, wxDefaultValidator, "choice");
  methodChoice->SetToolTip(MethodHelp());
  grid->Add(methodChoice, 0, kLabel);
  grid->AddSpacer(0);

  grid->Add(Label(this, _("Eraser command line path")), 0, kLabel);
  eraserPathField = Field(this, kOptionsEraserPathId,
                          _("The program that erases the temporary files: shred at first, run "
                            "on each file; any other program is given the whole folder."));
  grid->Add(eraserPathField, 1, kField);
  grid->Add(Button(this, kOptionsEraserBrowseId, BrowseLabel()), 0, kLabel);

  grid->Add(Label(this, _("Eraser arguments")), 0, kLabel);
  eraserArgumentsField =
      Field(this, kOptionsEraserArgumentsId,
            _("Arguments for Eraser commandline. -folder and -subfolders arguments will be "
              "automatically added (for shred: \"-\", the file)."));
  grid->Add(eraserArgumentsField, 1, kField);
  grid->AddSpacer(0);

  // What the program is given, as it will be started.
  eraserCallText = new wxStaticText(this, wxID_ANY, wxEmptyString);
  outer->Add(eraserCallText, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
  problemText = new wxStaticText(this, wxID_ANY, wxEmptyString);
  problemText->SetForegroundColour(wxColour(176, 0, 32));
  outer->Add(problemText, 0, wxEXPAND | wxALL, 10);
  // Hidden, it takes no room in the sizer; OnConfirm shows it when it refuses the input.
  problemText->Hide();
  outer->AddStretchSpacer();

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  outer->Add(buttons, 0, wxEXPAND | wxALL, 5);
  buttons->Add(Button(this, kOptionsRestoreDefaultsId, _("&Restore Defaults")), 0, wxALL, 5);
  buttons->AddStretchSpacer();
  buttons->Add(Button(this, wxID_OK, _("&OK")), 0, wxALL, 5);
  buttons->Add(Button(this, wxID_CANCEL, _("&Cancel")), 0, wxALL, 5);
  buttons->Add(Button(this, wxID_APPLY, _("&Apply")), 0, wxALL, 5);
  for (wxWindow* field :
       {static_cast<wxWindow*>(folderField), static_cast<wxWindow*>(eraserPathField),
        static_cast<wxWindow*>(eraserArgumentsField)}) {
    // Skip lets further handlers of the same event run as well.
    field->Bind(wxEVT_TEXT, [this](wxCommandEvent& event) {
      UpdateEraserCall();
      event.Skip();
    });
  }
  methodChoice->Bind(wxEVT_CHOICE, [this](wxCommandEvent& event) {
    UpdateEraserCall();
    event.Skip();
  });
  // Must come after the three fields and both texts exist, as it reads or writes all of them.
  UpdateEraserCall();
  outer->SetSizeHints(this);
}

// Recomputes the folder line and the Eraser text from what is typed now. The chosen method plays
// no part, so the call is shown even while another method is selected.
void VLOptions::UpdateEraserCall() {
  const wxString copies = TempDirectoryFor(folderField->GetValue());
  const wxString where = copies.empty()
                             ? _("No private folder can be made for the copies.")
                             : wxString::Format(_(L"Copies go to \u201c%s\u201d."), copies);
  if (folderPathText->GetLabel() != where) folderPathText->SetLabel(where);
  const wxString program = eraserPathField->GetValue().Strip(wxString::both);
  wxString text;
  if (program.empty()) {
    text =
        _("No Eraser program is chosen. Choose one with Browse to use \"Eraser secure delete\".");
  } else {
    // Decides both the arguments and the explanation: a program run on each file gets
    // FileEraserArgv, any other gets EraserArgv with the whole folder.
    const bool eachFile = ErasesEachFile(program);
    const wxArrayString words = eachFile ? FileEraserArgv(program, eraserArgumentsField->GetValue())
                                         : EraserArgv(program, eraserArgumentsField->GetValue(),
                                                      TempDirectoryFor(folderField->GetValue()));
    wxString call;
    for (const wxString& word : words) {
      if (!call.empty()) call += " ";
      // The quotes serve the reader only, showing where a word begins and ends: /opt/my tool
      // becomes '/opt/my tool', while -q stays bare. This string goes to the label and is not what
      // gets run.
      call += word.find_first_of(" \t'\"") == wxString::npos ? word : "'" + word + "'";
    }
    text = eachFile ? wxString::Format(_("At clean-up the program is run without a shell on each "
                                         "file of the temporary folder in turn, the file given as "
                                         "its output (\"-\"); links are removed, never followed, "
                                         "and then the files and folders are removed:\n%s"),
                                       call)
                    : wxString::Format(_("At clean-up the program is started without a shell, not "
                                         "waited for, and given the whole temporary folder:\n%s"),
                                       call);
  }
  if (eraserCallText->GetLabel() == text) return;
  eraserCallText->SetLabel(text);
  // Wrapped before GrowToFit measures it, so that a long call adds lines rather than width.
  eraserCallText->Wrap(FromDIP(560));
  GrowToFit();
}

void VLOptions::GrowToFit() {
  // By the client area: the window manager's frame around the dialog is known only once the
  // dialog is on screen, and an outer size set before then leaves the contents that much less.
  const wxSize fitting = GetSizer()->ComputeFittingClientSize(this);
  const wxSize now = GetClientSize();
  // Takes the larger of each dimension and so never shrinks the dialog: contents of 600 by 300 in
  // a client area of 560 by 400 give 600 by 400.
  if (fitting.x > now.x || fitting.y > now.y)
    SetClientSize(std::max(fitting.x, now.x), std::max(fitting.y, now.y));
  // Needed even when the size stays the same, since a changed text or a shown problem line moves
  // what is below it.
  Layout();
}

// Returns the first problem found. Although const, it touches the disk: it makes the temporary
// folder as a trial. The Eraser check comes first, so a missing program is reported without that
// trial.
wxString VLOptions::InputProblem() const {
  // A path of nothing but blanks counts as no program.
  if (methodChoice->GetSelection() == EraserDelete &&
      eraserPathField->GetValue().Strip(wxString::both).empty()) {
    return _("Choose the Eraser program, or another method to delete temp files.");
  }
  // The folder must be one the program can make (or one of this user's already): it is tried
  // now, and removed again when it was not there before.
  const wxString folder = TempDirectoryFor(folderField->GetValue());
  // Has to be asked before MakeTempDirectory, after which the folder exists in either case.
  const bool existed = wxDirExists(folder);
  if (!MakeTempDirectory(folder)) {
    // Saved at once, because the translation and formatting below may make calls that change
    // errno.
    const int error = errno;
    return wxString::Format(_(L"The temporary folder \u201c%s\u201d cannot be created: %s."),
                            folder, wxSysErrorMsgStr(error));
  }
  // Removes only a folder that this trial created; one that was there before stays. wxRmdir
  // without flags removes an empty directory only.
  if (!existed) wxRmdir(folder);
  return wxEmptyString;
}

TempSettings VLOptions::Values() const {
  // Filled by position, so the order must match the fields of TempSettings.
  return {temporaryDirectory, deleteTempMethod, eraserCommandline, eraserArguments};
}

// Writes the members only, so it can be called before Create. While the dialog is open, OK or
// Apply would replace these values with the controls' contents.
void VLOptions::SetValues(const TempSettings& settings) {
  temporaryDirectory = settings.temporaryDirectory;
  deleteTempMethod = settings.deleteTempMethod;
  eraserCommandline = settings.eraserCommandline;
  eraserArguments = settings.eraserArguments;
}

bool VLOptions::TransferDataToWindow() {
  // ChangeValue sends no text event, so the texts below are rebuilt once, by the explicit
  // UpdateEraserCall, and not after each field.
  folderField->ChangeValue(temporaryDirectory);
  // A stored method outside the list shows no selection and cleans up nothing.
  methodChoice->SetSelection(
      deleteTempMethod >= 0 && deleteTempMethod < int(methodChoice->GetCount()) ? deleteTempMethod
                                                                                : wxNOT_FOUND);
  eraserPathField->ChangeValue(eraserCommandline);
  eraserArgumentsField->ChangeValue(eraserArguments);
  problemText->Hide();  // a refusal belongs to the showing that made it
  UpdateEraserCall();
  return true;
}

bool VLOptions::TransferDataFromWindow() {
  temporaryDirectory = folderField->GetValue();
  // Gives wxNOT_FOUND (-1) when nothing is selected. A stored method of 7, which selects nothing,
  // therefore becomes -1 once the user confirms.
  deleteTempMethod = methodChoice->GetSelection();
  eraserCommandline = eraserPathField->GetValue();
  eraserArguments = eraserArgumentsField->GetValue();
  return true;
}

// Starts in the system's temporary directory, whatever the field holds. Cancelling leaves the
// field as it was.
void VLOptions::OnBrowseFolder(wxCommandEvent&) {
  wxDirDialog dialog(this, _("Choose directory to store temporary files"), wxFileName::GetTempDir(),
                     wxDD_DEFAULT_STYLE, wxDefaultPosition, wxDefaultSize, wxDirDialogNameStr);
  NameChooserAction(dialog, _("&Select"));
  if (dialog.ShowModal() == wxID_OK && !dialog.GetPath().empty()) {
    // SetValue sends a text event, so the bound handler brings the folder line and the Eraser call
    // up to date.
    folderField->SetValue(dialog.GetPath());
  }
}

void VLOptions::OnBrowseEraser(wxCommandEvent&) {
  // Programs here have no ".exe" ending, so every file is offered as well.
  wxFileDialog dialog(this, _("Eraser commandline"), wxEmptyString, wxEmptyString,
                      _("Executable files |*.exe|All files|*"), wxFD_OPEN, wxDefaultPosition,
                      wxDefaultSize, "filedlg");
  dialog.Centre(wxBOTH);
  NameChooserAction(dialog, _("&Select"));
  if (dialog.ShowModal() == wxID_OK && !dialog.GetPath().empty()) {
    eraserPathField->SetValue(dialog.GetPath());
  }
}

// Changes the controls only. The values keep their old contents until OK or Apply, so Cancel still
// drops the defaults.
void VLOptions::OnRestoreDefaults(wxCommandEvent&) {
  problemText->Hide();
  folderField->SetValue(kDefaultTemporaryDirectory);
  // SetSelection sends no event, which does no harm here: the explanatory texts do not depend on
  // the method.
  methodChoice->SetSelection(kDefaultDeleteTempMethod);
  eraserPathField->SetValue(kDefaultEraserCommandline);
  eraserArgumentsField->SetValue(kDefaultEraserArguments);
}

// Serves both OK and Apply, and tells them apart by the event's id only at the end. The problem
// line is set on each run, so an earlier refusal disappears once the input is accepted.
void VLOptions::OnConfirm(wxCommandEvent& event) {
  const wxString problem = InputProblem();
  problemText->SetLabel(problem);
  problemText->Show(!problem.empty());
  GrowToFit();
  // The order matters: the values are overwritten only after both checks pass, so a refusal leaves
  // them untouched.
  if (!problem.empty() || !Validate() || !TransferDataFromWindow()) return;
  // Called after the transfer, so that Values() already gives the new contents. The test is needed
  // because calling an empty std::function throws.
  if (onConfirm) onConfirm();
  if (event.GetId() != wxID_OK) return;
  // EndModal is valid only for a dialog shown with ShowModal. Otherwise hiding is enough, and the
  // object stays for the next showing.
  if (IsModal()) {
    EndModal(wxID_OK);
  } else {
    Hide();
  }
}
