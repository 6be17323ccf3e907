// SPDX-License-Identifier: GPL-3.0-or-later
// Opening and closing containers from the window.
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/textdlg.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "container/container_info.h"
#include "container/hidden_protection.h"
#include "container/stop_point.h"
#include "platform/secure_buffer.h"
#include "ui/partition_choice.h"
#include "ui/password_dialog.h"
#include "ui/vaultlens_frame.h"
#include "ui/vl_list.h"

namespace {

// Overwrites the characters of a wide copy of the password before it is released.
void WipeText(wxString& text) {
  for (wxString::iterator it = text.begin(); it != text.end(); ++it) *it = wxUniChar(0);
  text.clear();
}

// A zero-terminated UTF-8 copy of `text` in locked memory; `text` is wiped.
SecureBuffer NarrowPassword(wxString& text) {
  const wxScopedCharBuffer utf8 = text.utf8_str();
  SecureBuffer narrow(utf8.length() + 1);
  std::memcpy(narrow.data(), utf8.data(), utf8.length());
  WipeMemory(const_cast<char*>(utf8.data()), utf8.length());
  WipeText(text);
  return narrow;
}

}  // namespace

void VLList::LoadContainer(const wxString& path, bool readOnly) {
  if (!ConfirmLeavingCopies() || !ConfirmUnmount()) return;
  VLPasswordDialog dialog(this, path);
  if (const auto known = sessionKeyChoices.find(path); known != sessionKeyChoices.end()) {
    dialog.SetPim(known->second.pim);
    dialog.SetKeyfiles(known->second.keyfiles);
  }
  dialog.attempt = [this, &path, readOnly](VLPasswordDialog& asked) -> wxString {
    wxString password = asked.GetValue();
    const bool protectHidden = asked.ProtectHidden();
    wxString hiddenPassword = asked.HiddenPassword();
    OpenOptions options;
    options.readOnly = readOnly;
    options.pim = asked.Pim().value_or(0);
    for (const wxString& keyfile : asked.Keyfiles()) options.keyfiles.push_back(keyfile.utf8_string());
    options.backupHeader = asked.UseBackupHeader();
    sessionKeyChoices[path] = {options.pim, asked.Keyfiles()};
    const std::string file = path.utf8_string();
    // One container is open at a time: the one on screen closes at the first try, whether the
    // new one opens or not; what belongs to it stays until the outcome is known.
    if (container) {
      EndMount();
      const bool written = CloseContainer(*container);
      const wxString message = container->errorText;
      container.reset();
      if (!written) ShowError(message);
    }
    auto opening = std::make_unique<Container>();
    // The narrow copies live in locked memory and are wiped when they go.
    bool opened;
    {
      SecureBuffer narrow = NarrowPassword(password);
      SecureBuffer narrowHidden = NarrowPassword(hiddenPassword);
      // The header trials run off the window's thread; only the open record and the options
      // built here reach the worker.
      auto trials = [&](const VLPasswordDialog::Progress& progress) {
        OpenOptions reporting = options;
        reporting.progress = progress;
        // A system-encrypted drive with several partitions asks which one, on the window's
        // thread, while this worker waits.
        reporting.choosePartition = [&asked](const std::vector<DrivePartitionChoice>& choices) {
          return AskPartitionFromWorker(&asked, choices);
        };
        return OpenContainerProtected(
            *opening, file, reinterpret_cast<const char*>(narrow.data()), reporting,
            protectHidden ? reinterpret_cast<const char*>(narrowHidden.data()) : nullptr);
      };
      opened = asked.RunTrials(trials);
      // Argon2id at a high PIM was left out for its cost: it is tried, alone, once the user
      // has seen the estimate and agreed.
      if (!opened && !asked.TrialsCancelled() && opening->skippedArgon2Seconds > 0) {
        const long minutes = std::max(1L, std::lround(opening->skippedArgon2Seconds / 60));
        const wxString question =
            wxString::Format(wxPLURAL("No header opened. Argon2id was not tried: at this PIM each "
                                      "of its trials takes about %ld minute. Try Argon2id now?",
                                      "No header opened. Argon2id was not tried: at this PIM each "
                                      "of its trials takes about %ld minutes. Try Argon2id now?",
                                      minutes),
                             minutes);
        if (wxMessageBox(question, _("Vaultlens"), wxYES_NO | wxICON_QUESTION, &asked) == wxYES) {
          options.prf = "argon2id";
          opened = asked.RunTrials(trials);
        }
      }
    }
    if (asked.TrialsCancelled()) {
      // Cancel wins even when the trials had just succeeded: nothing stays open.
      if (opened) static_cast<void>(CloseContainer(*opening));
      UnloadContainer();
      return InterruptedText();
    }
    if (!opened) {
      // The window is left with nothing open, as after any failed open; the dialog stays up
      // for another try.
      UnloadContainer();
      return opening->errorText.empty() ? wxString(_("The container did not open."))
                                        : opening->errorText;
    }
    container = std::move(opening);
    return wxString();
  };
  const bool opened = dialog.AskUntilOpened();
  dialog.ClearPasswords();
  if (!opened) return;

  if (!container->notice.empty()) {
    wxMessageBox(container->notice, _("Vaultlens"), wxOK | wxICON_WARNING, this);
  }
  ShowFolder("/");
  SetFocus();  // ready for the keyboard: arrows, Enter, F2, Delete
  VaultlensFrame* frame = Frame();
  if (frame == nullptr) return;
  OpenedState state;
  state.path = path;
  state.readOnly = container->readOnly;
  state.hiddenProtected = HiddenVolumeProtected(*container);
  ContainerInfo info;
  state.hiddenVolume = DescribeContainer(*container, &info) && info.hiddenVolume;
  frame->ShowOpened(state);
  frame->SetStatusText(wxString::Format(_("Size: %0.2f MiB"), TotalMegabytes(*container)), 1);
  frame->SetStatusText(wxString::Format(_("Used: %0.2f MiB"), UsedMegabytes(*container)), 2);
  frame->SetStatusText(wxString::Format(_("Free: %0.2f MiB"), FreeMegabytes(*container)), 3);
  frame->RememberOpened(path);
}

void VLList::UnloadContainer(bool cleanTemp) {
  if (container) {
    EndMount();
    const bool written = CloseContainer(*container);
    const wxString message = container->errorText;
    container.reset();
    if (!written) ShowError(message);
  }
  if (cleanTemp) DeleteTempDirectory();
  DeleteAllItems();
  rows.clear();
  components.clear();
  history.Clear();
  if (VaultlensFrame* frame = Frame(); frame != nullptr) {
    frame->ShowClosed();
    if (frame->pathField != nullptr) frame->pathField->SetValue(wxEmptyString);
  }
}
