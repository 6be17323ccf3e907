// SPDX-License-Identifier: GPL-3.0-or-later
// File > New Container… and the Tools menu: change the password, back up and restore the
// headers, check the file system. The work runs on the window's thread, as imports do, under a
// progress dialog whose Cancel asks it to stop; the container calls report often enough for the
// dialog to answer. Header commands hold the container file alone, so the container on screen,
// when it is the one named, is closed first (after the usual questions) and offered again after.
#include <sys/stat.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/progdlg.h>

#include <algorithm>
#include <chrono>

#include "container/header_commands.h"
#include "container/new_container.h"
#include "container/volume_check.h"
#include "platform/secure_buffer.h"
#include "platform/stop_request.h"
#include "ui/change_password_dialog.h"
#include "ui/check_dialog.h"
#include "ui/header_backup_dialog.h"
#include "ui/human_size.h"
#include "ui/new_container_dialog.h"
#include "ui/secret_field.h"
#include "ui/vaultlens_frame.h"
#include "ui/vl_list.h"

namespace {

constexpr int kProgressRange = 1000;

wxString NameOf(const wxString& path) { return wxFileName(path).GetFullName(); }

const char* Chars(const SecureBuffer& buffer) {
  return reinterpret_cast<const char*>(buffer.data());
}

// Whether the two paths name one file (the same device and inode).
bool SameFile(const wxString& a, const std::string& b) {
  struct stat first = {};
  struct stat second = {};
  return ::stat(a.utf8_string().c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The progress dialog of one tool, whose Cancel asks the work to stop.
class ToolProgress {
 public:
  ToolProgress(VaultlensFrame* frame, const wxString& title, const wxString& message)
      : frame_(frame),
        dialog_(
            title, message, kProgressRange, frame,
            wxPD_APP_MODAL | wxPD_AUTO_HIDE | wxPD_CAN_ABORT | wxPD_ELAPSED_TIME | wxPD_SMOOTH) {
    ClearStopRequest();
  }
  ~ToolProgress() { ClearStopRequest(); }

  // Shows `done` of `total` with `message`; Cancel pressed meanwhile asks the work to stop.
  void Show(uint64_t done, uint64_t total, const wxString& message) {
    const int value = total == 0 ? 0 : int(std::min(done, total) * kProgressRange / total);
    if (!dialog_.Update(value, message)) RequestStop();
    if (frame_->toolProgressWatcher) frame_->toolProgressWatcher(dialog_, done, total);
    if (dialog_.WasCancelled()) RequestStop();
  }
  bool Stopped() const { return StopRequested(); }
  void Close() { dialog_.Hide(); }

 private:
  VaultlensFrame* frame_;
  wxProgressDialog dialog_;
};

// Shows the error box of a tool: what did not happen, and why below it.
void ShowToolError(wxWindow* parent, const wxString& plain, const wxString& reason) {
  wxMessageDialog box(parent, plain, _("Error"), wxOK | wxICON_ERROR);
  box.SetExtendedMessage(reason);
  box.ShowModal();
}

}  // namespace

wxString VaultlensFrame::OpenContainerPath() const {
  return list->container ? wxString::FromUTF8(list->container->path) : wxString();
}

bool VaultlensFrame::ReleaseContainerFile(const wxString& path, bool* wasOpen) {
  *wasOpen = list->container && SameFile(path, list->container->path);
  if (!*wasOpen) return true;
  if (!list->ConfirmLeavingCopies() || !list->ConfirmUnmount()) return false;
  list->UnloadContainer();
  return true;
}

void VaultlensFrame::OfferToOpen(const wxString& path, const wxString& message, bool again) {
  wxMessageDialog notice(this, message, _("Vaultlens"), wxYES_NO | wxICON_INFORMATION);
  notice.SetYesNoLabels(again ? _("&Open Again") : _("&Open"), _("&Close"));
  if (notice.ShowModal() == wxID_YES) list->LoadContainer(path);
}

void VaultlensFrame::OnNewContainer(wxCommandEvent&) {
  VLNewContainerDialog dialog(this);
  CreateOptions options;
  wxString path;
  for (;;) {
    if (dialog.ShowModal() != wxID_OK) {
      dialog.ClearPasswords();
      return;
    }
    // An answer given without the dialog's own button (a test's scripted one) is checked here.
    const wxString reason = dialog.ReadChoices(&options, &path);
    if (reason.empty()) break;
    dialog.ShowProblem(reason);
  }
  const SecureBuffer password = TakeSecret(dialog.passwordField);
  const SecureBuffer hiddenPassword = TakeSecret(dialog.hiddenPasswordField);
  dialog.ClearPasswords();
  if (options.hiddenSize > 0) options.hiddenPassword = Chars(hiddenPassword);
  wxString failure;
  bool made = false, stopped = false;
  {
    ToolProgress progress(this, _("New Container"), _(L"Deriving the header key\u2026"));
    const auto start = std::chrono::steady_clock::now();
    options.progress = [&](uint64_t done, uint64_t total) {
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const uint64_t rate = seconds > 0 ? uint64_t(double(done) / seconds) : 0;
      progress.Show(
          done, total,
          wxString::Format(_("Writing random data: %s of %s, %s/s"), HumanReadableSize(done),
                           HumanReadableSize(total), HumanReadableSize(rate)));
    };
    made = CreateContainer(path.utf8_string(), Chars(password), options, &failure);
    stopped = progress.Stopped();
    progress.Close();
  }
  if (!made) {
    // Cancelled, nothing is left; the user knows why.
    if (!stopped) {
      ShowToolError(this, wxString::Format(_(L"\u201C%s\u201D was not created."), NameOf(path)),
                    failure);
    }
    return;
  }
  list->sessionKeyChoices[path] = {options.pim, dialog.Keyfiles()};
  OfferToOpen(path, wxString::Format(_(L"\u201C%s\u201D was created."), NameOf(path)), false);
}

void VaultlensFrame::OnChangePassword(wxCommandEvent&) {
  const wxString openPath = OpenContainerPath();
  VLChangePasswordDialog dialog(this, openPath);
  if (const auto known = list->sessionKeyChoices.find(openPath);
      known != list->sessionKeyChoices.end()) {
    dialog.pimField->ChangeValue(known->second.pim > 0 ? wxString::Format("%d", known->second.pim)
                                                       : wxString());
    dialog.SetKeyfiles(known->second.keyfiles);
  }
  wxString path, closed;  // closed: the container on screen, when closed for the command
  for (;;) {
    OpenOptions open;
    NewKeyOptions next;
    if (dialog.ShowModal() != wxID_OK) break;
    const wxString reason = dialog.ReadChoices(&path, &open, &next);
    if (!reason.empty()) {
      dialog.ShowProblem(reason);
      continue;
    }
    bool wasOpen = false;
    if (!ReleaseContainerFile(path, &wasOpen)) break;
    if (wasOpen) closed = path;
    const SecureBuffer password = TakeSecret(dialog.passwordField);
    const SecureBuffer newPassword = TakeSecret(dialog.newPasswordField);
    dialog.ClearPasswords();
    HeaderChange done;
    wxString failure;
    bool changed = false, stopped = false;
    {
      ToolProgress progress(this, _("Change Password"), _(L"Trying the password\u2026"));
      open.progress = [&](int tried, int total) {
        progress.Show(uint64_t(std::max(tried, 0)), uint64_t(std::max(total, 1)),
                      _(L"Trying the password\u2026"));
      };
      changed = ChangeContainerPassword(path.utf8_string(), Chars(password), open,
                                        Chars(newPassword), next, &done, &failure);
      stopped = progress.Stopped();
      progress.Close();
    }
    if (!changed) {
      // The dialog comes back with the reason, ready for another try.
      dialog.ShowProblem(stopped ? wxString(_("Cancelled: nothing was changed.")) : failure);
      continue;
    }
    wxString message =
        wxString::Format(done.hidden ? _(L"The hidden volume of \u201C%s\u201D has its new key.")
                                     : _(L"\u201C%s\u201D has its new key."),
                         NameOf(path));
    if (done.earlierKeyfileRule) {
      message += "\n\n" + wxString(_("Its keyfiles are now combined with the password as "
                                     "TrueCrypt and VeraCrypt do."));
    }
    list->sessionKeyChoices.erase(path);
    OfferToOpen(path, message, path == closed);
    return;
  }
  dialog.ClearPasswords();
  // Given up after a failed try: the container closed for it is offered again.
  if (!closed.empty()) {
    OfferToOpen(closed, wxString::Format(_(L"\u201C%s\u201D was not changed."), NameOf(closed)),
                true);
  }
}

void VaultlensFrame::OnBackUpHeader(wxCommandEvent&) {
  VLBackUpHeaderDialog dialog(this, OpenContainerPath());
  wxString path, backup;
  for (;;) {
    if (dialog.ShowModal() != wxID_OK) return;
    const wxString reason = dialog.ReadChoices(&path, &backup);
    if (reason.empty()) break;
    dialog.ShowProblem(reason);
  }
  bool wasOpen = false;
  if (!ReleaseContainerFile(path, &wasOpen)) return;
  wxString failure;
  if (!BackUpContainerHeaders(path.utf8_string(), backup.utf8_string(), &failure)) {
    ShowToolError(
        this, wxString::Format(_(L"The headers of \u201C%s\u201D were not saved."), NameOf(path)),
        failure);
    if (wasOpen) {
      OfferToOpen(path,
                  wxString::Format(_(L"\u201C%s\u201D was closed for the backup."), NameOf(path)),
                  true);
    }
    return;
  }
  const wxString message = wxString::Format(
      _(L"The headers of \u201C%s\u201D are saved in \u201C%s\u201D."), NameOf(path), backup);
  if (wasOpen) {
    OfferToOpen(path, message, true);
  } else {
    wxMessageBox(message, _("Back Up Header"), wxOK | wxICON_INFORMATION, this);
  }
}

void VaultlensFrame::OnRestoreHeader(wxCommandEvent&) {
  VLRestoreHeaderDialog dialog(this, OpenContainerPath());
  wxString path, closed;  // closed: the container on screen, when closed for the command
  for (;;) {
    wxString backup;
    OpenOptions open;
    if (dialog.ShowModal() != wxID_OK) break;
    const wxString reason = dialog.ReadChoices(&path, &backup, &open);
    if (!reason.empty()) {
      dialog.ShowProblem(reason);
      continue;
    }
    wxMessageDialog question(
        this,
        backup.empty()
            ? wxString::Format(_(L"Put the backup headers at the end of \u201C%s\u201D in place "
                                 L"of its headers?"),
                               NameOf(path))
            : wxString::Format(_(L"Put the headers saved in \u201C%s\u201D into \u201C%s\u201D?"),
                               NameOf(backup), NameOf(path)),
        _("Restore Header"), wxYES_NO | wxNO_DEFAULT | wxICON_WARNING);
    question.SetExtendedMessage(
        _("The headers in the container now are overwritten. Afterwards it opens with the "
          "passwords, PIM and keyfiles the restored headers were made with."));
    question.SetYesNoLabels(_("&Restore"), _("&Cancel"));
    if (question.ShowModal() != wxID_YES) continue;
    bool wasOpen = false;
    if (!ReleaseContainerFile(path, &wasOpen)) break;
    if (wasOpen) closed = path;
    const SecureBuffer password = TakeSecret(dialog.passwordField);
    dialog.ClearPasswords();
    HeaderChange done;
    wxString failure;
    bool restored = false, stopped = false;
    {
      ToolProgress progress(this, _("Restore Header"), _(L"Trying the password\u2026"));
      open.progress = [&](int tried, int total) {
        progress.Show(uint64_t(std::max(tried, 0)), uint64_t(std::max(total, 1)),
                      _(L"Trying the password\u2026"));
      };
      const std::string from = backup.utf8_string();
      restored = RestoreContainerHeaders(path.utf8_string(), backup.empty() ? nullptr : &from,
                                         Chars(password), open, &done, &failure);
      stopped = progress.Stopped();
      progress.Close();
    }
    if (!restored) {
      dialog.ShowProblem(stopped ? wxString(_("Cancelled: nothing was changed.")) : failure);
      continue;
    }
    OfferToOpen(path,
                wxString::Format(_(L"The headers of \u201C%s\u201D are restored."), NameOf(path)),
                path == closed);
    return;
  }
  dialog.ClearPasswords();
  if (!closed.empty()) {
    OfferToOpen(closed, wxString::Format(_(L"\u201C%s\u201D was not changed."), NameOf(closed)),
                true);
  }
}

void VaultlensFrame::OnCheckContainer(wxCommandEvent&) {
  Container* container = list->container.get();
  if (container == nullptr) return;
  VolumeCheck check;
  if (!CheckVolume(*container, &check)) {
    ShowToolError(this, _("The file system could not be checked."), container->errorText);
    return;
  }
  const wxString name = NameOf(OpenContainerPath());
  VLCheckDialog dialog(this, name, check, !container->readOnly);
  bool repaired = false;
  dialog.repair = [this, &repaired](VolumeCheck* after, uint32_t* freed) -> wxString {
    // Programs using the mount would see the file system change under them.
    if (list->mount) return _("Unmount the folder first: the repair changes the file system.");
    if (!list->container) return _("The container is closed.");
    repaired = true;
    if (!RepairVolume(*list->container, after, freed)) return list->container->errorText;
    return wxString();
  };
  dialog.ShowModal();
  if (repaired && list->container) {
    list->RefreshFolder();
    list->RefreshUsage();
  }
}
