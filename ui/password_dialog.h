// SPDX-License-Identifier: GPL-3.0-or-later
// The password question of the open workflow: the toolkit's password entry naming the container
// file, a "Show password" toggle, and "Protect hidden volume" with a second password field for
// the hidden volume's password. Nothing in a container tells whether it holds a hidden volume,
// so only the user can ask for the protection.
//
// Below them: the PIM (empty or 0: the default cost), the keyfiles ("Keyfiles…" opens the list;
// with keyfiles the password may be empty) and "Use backup header". None of these is a secret,
// but none is kept in the settings either: the caller keeps them for the session.
//
// The dialog tries the passwords itself: OK runs `attempt`, and a wrong password leaves the
// dialog up with the reason under the field, ready for the next try. The header trials take
// seconds, so `attempt` hands the slow part to RunTrials: it runs on a worker thread while the
// dialog shows "Trying…" with a progress bar, and Cancel (or Escape, or closing the dialog) asks
// it to stop.
#pragma once
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>

#include <functional>
#include <optional>
#include <vector>

// "Enter the password for “demo.tc”\nin /home/me": the question naming the container and its
// folder (a relative path taken from the working folder).
wxString PasswordQuestion(const wxString& containerPath);

class VLPasswordDialog : public wxPasswordEntryDialog {
 public:
  // Centred on its frame (`parent`'s top-level window), and kept so while the frame is placed,
  // until the first key or click in the dialog.
  VLPasswordDialog(wxWindow* parent, const wxString& containerPath);
  ~VLPasswordDialog() override;

  // Tries the passwords now in the fields: an empty text when the container opened, otherwise
  // the reason to show.
  std::function<wxString(VLPasswordDialog& dialog)> attempt;
  // Shows the dialog until `attempt` succeeds (true) or the user cancels (false).
  bool AskUntilOpened();

  // The password typed, from whichever field is on screen.
  wxString GetValue() const;
  void SetValue(const wxString& value);
  // Whether protection was asked for, and the hidden volume's password.
  bool ProtectHidden() const { return protectBox->GetValue(); }
  wxString HiddenPassword() const { return hiddenField->GetValue(); }
  // Empties every password field.
  void ClearPasswords();
  // Shows `message` under the password field (empty hides it), empties the field and gives it
  // the focus.
  void ShowProblem(const wxString& message);
  // Shows the typed password as plain text, or hides it again.
  void ShowPassword(bool shown);

  // The PIM typed: 0 when the field is empty, nothing when it holds no PIM (not a number from 0
  // to kMaxPim).
  std::optional<int> Pim() const;
  void SetPim(int pim);
  const std::vector<wxString>& Keyfiles() const { return keyfiles_; }
  void SetKeyfiles(const std::vector<wxString>& keyfiles);
  bool UseBackupHeader() const { return backupBox->GetValue(); }
  // Shows the keyfile list; its result replaces the keyfiles after OK.
  void ChooseKeyfiles();

  // Progress of the trials: derivations done of total. Safe to call from any thread.
  using Progress = std::function<void(int done, int total)>;
  // Runs `work` on a worker thread, with "Trying…" and the progress it reports on screen, and
  // returns its result once it has ended. The dialog stays responsive meanwhile; its only
  // working control is Cancel. `work` must not touch any window.
  bool RunTrials(const std::function<bool(const Progress& progress)>& work);
  // Asks the running trials to stop (what Cancel does while they run). TrialsCancelled tells,
  // after RunTrials, whether the user cancelled.
  void CancelTrials();
  bool TrialsCancelled() const { return cancelled_; }
  bool Trying() const { return trying_; }
  // Called on the window's thread each time the progress bar has been updated.
  std::function<void(VLPasswordDialog& dialog, int done, int total)> progressShown;

  wxTextCtrl* PasswordField() const { return m_textctrl; }
  const wxString question;  // PasswordQuestion of the container
  wxTextCtrl* plainField;   // the password as plain text while "Show password" is checked
  wxCheckBox* showBox;
  wxStaticText* problem;  // the reason the last try failed, wrapped to the dialog's width
  wxString problemText;   // that reason as given
  wxCheckBox* protectBox;
  wxTextCtrl* hiddenField;
  wxTextCtrl* pimField;
  wxButton* keyfilesButton;
  wxStaticText* keyfilesLabel;  // KeyfilesSummary of the chosen keyfiles
  wxCheckBox* backupBox;
  wxStaticText* tryingLabel;  // "Trying…", shown with the gauge while the trials run
  wxGauge* tryingGauge;

 private:
  void ShowProgress(int done, int total);
  // Shows or hides the trial row and enables every control but Cancel accordingly.
  void ShowTrying(bool trying);
  void OnCancel(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);
  // Runs `attempt`; true when the container opened.
  bool TryNow();
  void OnOk(wxCommandEvent& event);
  // Following the frame's place and size (see the constructor).
  template <typename Event>
  void OnFramePlaced(Event& event);
  template <typename Event>
  void OnTouched(Event& event);
  void StopFollowingFrame();
  // Moves the dialog to the middle of its frame, whole on the frame's display.
  void CentreOnFrame();
  wxWindow* frame_ = nullptr;  // the top-level window of the parent given, or null
  bool followsFrame_ = true;
  bool opened_ = false;
  bool trying_ = false;
  bool cancelled_ = false;
  std::vector<wxString> keyfiles_;
};
