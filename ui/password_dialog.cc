// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/password_dialog.h"

#include <wx/display.h>
#include <wx/button.h>
#include <wx/evtloop.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/valtext.h>

#include <algorithm>
#include <initializer_list>
#include <thread>

#include "container/container.h"
#include "platform/stop_request.h"
#include "ui/keyfiles_dialog.h"

namespace {

// Overwrites a field's text before it is emptied, so the toolkit's buffer does not keep it.
void WipeField(wxTextCtrl* field) {
  const size_t length = field->GetValue().length();
  if (length > 0) field->ChangeValue(wxString('\0', length));
  field->ChangeValue(wxEmptyString);
}

}  // namespace

wxString PasswordQuestion(const wxString& containerPath) {
  wxFileName name(containerPath);
  // A name without a folder ("demo.tc" from the command line) lies in the working folder.
  name.MakeAbsolute();
  return wxString::Format(_(L"Enter the password for \u201C%s\u201D\nin %s"), name.GetFullName(),
                          name.GetPath());
}

VLPasswordDialog::VLPasswordDialog(wxWindow* parent, const wxString& containerPath)
    : wxPasswordEntryDialog(parent, PasswordQuestion(containerPath), _("Enter Password"),
                            wxEmptyString, wxOK | wxCANCEL | wxCENTRE),
      question(PasswordQuestion(containerPath)) {
  plainField = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                              wxTE_PROCESS_ENTER);
  plainField->Hide();
  showBox = new wxCheckBox(this, wxID_ANY, _("&Show password"));
  problem = new wxStaticText(this, wxID_ANY, wxEmptyString);
  problem->SetForegroundColour(wxColour(0xB0, 0x00, 0x20));
  problem->Hide();
  protectBox = new wxCheckBox(this, wxID_ANY, _("&Protect hidden volume"));
  hiddenField = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               wxTE_PASSWORD);
  hiddenField->Enable(false);
  hiddenField->SetHint(_("Password of the hidden volume"));
  // The whole story of protection is a tooltip: the dialog must fit a small screen at a high
  // scale (1280 x 800 at twice the size leaves 640 x 400).
  const wxString protectNote =
      _("Changes to an outer volume can overwrite a hidden volume inside it. With the hidden\n"
        "volume's password its space is kept free of them. Without that password nothing can\n"
        "tell whether the container holds a hidden volume.");
  protectBox->SetToolTip(protectNote);
  hiddenField->SetToolTip(protectNote);
  auto* pimLabel = new wxStaticText(this, wxID_ANY, _("P&IM:"));
  pimField = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition,
                            wxSize(FromDIP(110), -1), 0, wxTextValidator(wxFILTER_DIGITS));
  pimField->SetMaxLength(7);
  pimField->SetHint(_("default"));
  pimField->SetToolTip(_("VeraCrypt only; empty or 0 for the default"));
  keyfilesButton = new wxButton(this, wxID_ANY, _(L"&Keyfiles\u2026"));
  keyfilesLabel = new wxStaticText(this, wxID_ANY, KeyfilesSummary(keyfiles_));
  backupBox = new wxCheckBox(this, wxID_ANY, _("Use &backup header"));
  tryingLabel = new wxStaticText(this, wxID_ANY, _(L"Trying\u2026"));
  tryingGauge = new wxGauge(this, wxID_ANY, 1, wxDefaultPosition, wxSize(FromDIP(100), -1));
  tryingLabel->Hide();
  tryingGauge->Hide();
  keyfilesButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ChooseKeyfiles(); });
  showBox->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& event) { ShowPassword(event.IsChecked()); });
  protectBox->Bind(wxEVT_CHECKBOX,
                   [this](wxCommandEvent& event) { hiddenField->Enable(event.IsChecked()); });
  plainField->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) {
    wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
    ok.SetEventObject(this);
    ProcessWindowEvent(ok);
  });
  Bind(wxEVT_BUTTON, &VLPasswordDialog::OnOk, this, wxID_OK);
  Bind(wxEVT_BUTTON, &VLPasswordDialog::OnCancel, this, wxID_CANCEL);
  Bind(wxEVT_CLOSE_WINDOW, &VLPasswordDialog::OnClose, this);

  // The base's sizer holds the message, the password field and, last, the buttons: the plain
  // field goes beside the password field, the rest above the buttons.
  wxSizer* sizer = GetSizer();
  const int fieldIndex = [&] {
    for (size_t i = 0; i < sizer->GetItemCount(); ++i) {
      if (sizer->GetItem(i)->GetWindow() == m_textctrl) return int(i);
    }
    return int(sizer->GetItemCount()) - 1;
  }();
  // Borders in line with the base's field; the hidden volume's field sits under its box.
  const int side = FromDIP(10);
  // The plain field takes the password field's place exactly when they swap.
  const wxSizerItem* fieldItem = sizer->GetItem(size_t(fieldIndex));
  sizer->Insert(fieldIndex + 1, plainField, fieldItem->GetProportion(), fieldItem->GetFlag(),
                fieldItem->GetBorder());
  size_t at = sizer->GetItemCount() > 0 ? sizer->GetItemCount() - 1 : 0;
  sizer->Insert(at++, problem, 0, wxLEFT | wxRIGHT | wxTOP, side);
  const int gap = FromDIP(6);
  // The choices below the field, in line with it and closer together than the base's rows.
  auto* choices = new wxBoxSizer(wxVERTICAL);
  sizer->Insert(at++, choices, 0, wxEXPAND | wxLEFT | wxRIGHT, side);
  choices->Add(showBox, 0, wxTOP, gap);
  // PIM and keyfiles share a row; so do the protection box and the hidden volume's password.
  auto* keyRow = new wxBoxSizer(wxHORIZONTAL);
  keyRow->Add(pimLabel, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  keyRow->Add(pimField, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 3 * gap);
  keyRow->Add(keyfilesButton, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  keyRow->Add(keyfilesLabel, 1, wxALIGN_CENTER_VERTICAL);
  choices->Add(keyRow, 0, wxEXPAND | wxTOP, gap);
  choices->Add(backupBox, 0, wxTOP, gap);
  auto* hiddenRow = new wxBoxSizer(wxHORIZONTAL);
  hiddenRow->Add(protectBox, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  hiddenField->SetMinSize(wxSize(FromDIP(220), -1));
  hiddenRow->Add(hiddenField, 1, wxALIGN_CENTER_VERTICAL);
  choices->Add(hiddenRow, 0, wxEXPAND | wxTOP, gap);
  // "Trying…" and its gauge go in the buttons' row, left of them, which costs no height; they
  // keep their room while hidden, so the dialog does not change size when they show.
  wxWindow* okButton = FindWindow(wxID_OK);
  wxSizer* buttonRow = okButton != nullptr ? okButton->GetContainingSizer() : nullptr;
  auto* tryingRow = new wxBoxSizer(wxHORIZONTAL);
  tryingRow->Add(tryingLabel, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT | wxRESERVE_SPACE_EVEN_IF_HIDDEN,
                 gap);
  tryingRow->Add(tryingGauge, 1, wxALIGN_CENTER_VERTICAL | wxRESERVE_SPACE_EVEN_IF_HIDDEN);
  if (buttonRow != nullptr) {
    buttonRow->Insert(0, tryingRow, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 2 * side);
  } else {
    sizer->Insert(at++, tryingRow, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, side);
  }
  // Tab goes down the rows as they are laid out; the base made its buttons before the rows.
  wxWindow* previous = m_textctrl;
  for (wxWindow* control : std::initializer_list<wxWindow*>{
           plainField, showBox, pimField, keyfilesButton, backupBox, protectBox, hiddenField}) {
    control->MoveAfterInTabOrder(previous);
    previous = control;
  }
  for (wxWindow* button : {FindWindow(wxID_CANCEL), FindWindow(wxID_OK)}) {
    if (button == nullptr) continue;
    button->MoveAfterInTabOrder(previous);
    previous = button;
  }
  sizer->SetSizeHints(this);
  Centre();
  // A frame that has only just come up (a container given on the command line) learns its
  // place and size from the window manager a moment later: the dialog follows it, centred,
  // until the user does anything in it.
  // (The frame itself: the toolkit gives a dialog no parent while its frame is not on screen.)
  frame_ = parent != nullptr ? wxGetTopLevelParent(parent) : nullptr;
  if (frame_ != nullptr) {
    frame_->Bind(wxEVT_SIZE, &VLPasswordDialog::OnFramePlaced<wxSizeEvent>, this);
    frame_->Bind(wxEVT_MOVE, &VLPasswordDialog::OnFramePlaced<wxMoveEvent>, this);
    Bind(wxEVT_CHAR_HOOK, &VLPasswordDialog::OnTouched<wxKeyEvent>, this);
    for (wxWindow* control : GetChildren())
      control->Bind(wxEVT_LEFT_DOWN, &VLPasswordDialog::OnTouched<wxMouseEvent>, this);
  }
  // Above the main window and ready for typing, also when the main window appears after it.
  Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
    event.Skip();
    if (!event.IsShown()) return;
    Raise();
    (showBox->GetValue() ? plainField : m_textctrl)->SetFocus();
  });
}

VLPasswordDialog::~VLPasswordDialog() { StopFollowingFrame(); }

void VLPasswordDialog::StopFollowingFrame() {
  if (!followsFrame_) return;
  followsFrame_ = false;
  if (frame_ != nullptr) {
    frame_->Unbind(wxEVT_SIZE, &VLPasswordDialog::OnFramePlaced<wxSizeEvent>, this);
    frame_->Unbind(wxEVT_MOVE, &VLPasswordDialog::OnFramePlaced<wxMoveEvent>, this);
  }
}

template <typename Event>
void VLPasswordDialog::OnFramePlaced(Event& event) {
  event.Skip();
  if (followsFrame_) CentreOnFrame();
}

void VLPasswordDialog::CentreOnFrame() {
  if (frame_ == nullptr) return;
  const wxRect around = frame_->GetRect();
  const wxSize size = GetSize();
  wxPoint at(around.x + (around.width - size.x) / 2, around.y + (around.height - size.y) / 2);
  // Whole on the display that shows the frame's middle.
  const int display = wxDisplay::GetFromPoint(wxPoint(around.x + around.width / 2,
                                                      around.y + around.height / 2));
  if (display != wxNOT_FOUND) {
    const wxRect area = wxDisplay(unsigned(display)).GetClientArea();
    at.x = std::max(area.x, std::min(at.x, area.GetRight() + 1 - size.x));
    at.y = std::max(area.y, std::min(at.y, area.GetBottom() + 1 - size.y));
  }
  Move(at);
}

template <typename Event>
void VLPasswordDialog::OnTouched(Event& event) {
  event.Skip();
  StopFollowingFrame();
}

wxString VLPasswordDialog::GetValue() const {
  return showBox->GetValue() ? plainField->GetValue() : m_textctrl->GetValue();
}

void VLPasswordDialog::SetValue(const wxString& value) {
  m_textctrl->ChangeValue(value);
  if (showBox->GetValue()) plainField->ChangeValue(value);
}

void VLPasswordDialog::ShowPassword(bool shown) {
  showBox->SetValue(shown);
  wxTextCtrl* from = shown ? m_textctrl : plainField;
  wxTextCtrl* to = shown ? plainField : m_textctrl;
  to->ChangeValue(from->GetValue());
  WipeField(from);
  from->Hide();
  to->Show();
  to->SetFocus();
  to->SetInsertionPointEnd();
  Layout();
}

void VLPasswordDialog::ClearPasswords() {
  WipeField(m_textctrl);
  WipeField(plainField);
  WipeField(hiddenField);
}

void VLPasswordDialog::ShowProblem(const wxString& message) {
  problemText = message;
  problem->SetLabel(message);
  problem->Wrap(FromDIP(420));
  problem->Show(!message.empty());
  WipeField(m_textctrl);
  WipeField(plainField);
  WipeField(hiddenField);
  wxTextCtrl* field = showBox->GetValue() ? plainField : m_textctrl;
  field->SetFocus();
  GetSizer()->SetSizeHints(this);
  Layout();
}

std::optional<int> VLPasswordDialog::Pim() const {
  const wxString text = pimField->GetValue();
  if (text.empty()) return 0;
  unsigned long value = 0;
  if (!text.ToULong(&value) || value > static_cast<unsigned long>(kMaxPim)) return std::nullopt;
  return static_cast<int>(value);
}

void VLPasswordDialog::SetPim(int pim) {
  pimField->ChangeValue(pim > 0 ? wxString::Format("%d", pim) : wxString());
}

void VLPasswordDialog::SetKeyfiles(const std::vector<wxString>& keyfiles) {
  keyfiles_ = keyfiles;
  keyfilesLabel->SetLabel(KeyfilesSummary(keyfiles_));
  keyfilesLabel->SetToolTip(wxJoin(wxArrayString(keyfiles_.size(), keyfiles_.data()), '\n'));
  Layout();
}

void VLPasswordDialog::ChooseKeyfiles() {
  VLKeyfilesDialog chooser(this, keyfiles_);
  if (chooser.ShowModal() == wxID_OK) SetKeyfiles(chooser.Keyfiles());
}

void VLPasswordDialog::ShowTrying(bool trying) {
  trying_ = trying;
  for (wxWindow* control : std::initializer_list<wxWindow*>{
           m_textctrl, plainField, showBox, protectBox, pimField, keyfilesButton, backupBox}) {
    control->Enable(!trying);
  }
  hiddenField->Enable(!trying && protectBox->GetValue());
  if (wxWindow* ok = FindWindow(wxID_OK); ok != nullptr) ok->Enable(!trying);
  tryingLabel->SetLabel(_(L"Trying\u2026"));
  tryingGauge->SetValue(0);
  tryingLabel->Show(trying);
  tryingGauge->Show(trying);
  Layout();
}

void VLPasswordDialog::ShowProgress(int done, int total) {
  if (!trying_) return;
  tryingGauge->SetRange(std::max(total, 1));
  tryingGauge->SetValue(std::clamp(done, 0, std::max(total, 1)));
  if (progressShown) progressShown(*this, done, total);
}

void VLPasswordDialog::CancelTrials() {
  if (!trying_) return;
  cancelled_ = true;
  RequestStop();
  tryingLabel->SetLabel(_(L"Stopping\u2026"));
  Layout();
}

bool VLPasswordDialog::RunTrials(const std::function<bool(const Progress& progress)>& work) {
  ClearStopRequest();
  cancelled_ = false;
  ShowTrying(true);
  // The worker reaches the window only through its event queue: the progress, and last the
  // word that it has ended, which ends the loop below. Until then the dialog is painted and
  // answers Cancel.
  wxGUIEventLoop loop;
  bool result = false;
  std::thread worker([&] {
    const Progress progress = [this](int done, int total) {
      CallAfter([this, done, total] { ShowProgress(done, total); });
    };
    result = work(progress);
    CallAfter([&loop] { loop.Exit(); });
  });
  loop.Run();
  worker.join();
  ClearStopRequest();
  ShowTrying(false);
  return result;
}

void VLPasswordDialog::OnCancel(wxCommandEvent& event) {
  // While the trials run, Cancel stops them and the dialog stays for another try.
  if (trying_) {
    CancelTrials();
    return;
  }
  event.Skip();
}

void VLPasswordDialog::OnClose(wxCloseEvent& event) {
  if (trying_ && event.CanVeto()) {
    CancelTrials();
    event.Veto();
    return;
  }
  event.Skip();
}

bool VLPasswordDialog::TryNow() {
  if (!Pim()) {
    ShowProblem(wxString::Format(_("The PIM is a number from 0 to %d."), kMaxPim));
    opened_ = false;
    return false;
  }
  const wxString reason = attempt ? attempt(*this) : wxString();
  opened_ = reason.empty();
  if (!opened_) ShowProblem(reason);
  return opened_;
}

void VLPasswordDialog::OnOk(wxCommandEvent&) {
  if (trying_) return;
  // The dialog stays up after a wrong password; it ends only when the container opened.
  if (TryNow()) EndModal(wxID_OK);
}

bool VLPasswordDialog::AskUntilOpened() {
  opened_ = false;
  for (;;) {
    if (ShowModal() != wxID_OK) return false;
    if (opened_) return true;
    // An answer given without the dialog's own OK handler (a test's scripted answer): the
    // passwords are tried here, and a wrong one shows the dialog again with the reason.
    if (TryNow()) return true;
  }
}
