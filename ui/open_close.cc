// Opening and closing containers from the window.
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/textdlg.h>

#include <cstring>

#include "container/hidden_protection.h"
#include "platform/secure_buffer.h"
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
  if (!ConfirmLeavingCopies()) return;
  VLPasswordDialog dialog(this);
  if (dialog.ShowModal() != wxID_OK) return;
  wxString password = dialog.GetValue();
  const bool protectHidden = dialog.ProtectHidden();
  wxString hiddenPassword = dialog.HiddenPassword();
  dialog.ClearPasswords();

  if (container) {
    const bool written = CloseContainer(*container);
    const wxString message = container->errorText;
    container.reset();
    if (!written) ShowError(message);
  }
  container = std::make_unique<Container>();

  // The narrow copies live in locked memory and are wiped when they go.
  bool opened;
  {
    SecureBuffer narrow = NarrowPassword(password);
    SecureBuffer narrowHidden = NarrowPassword(hiddenPassword);
    OpenOptions options;
    options.readOnly = readOnly;
    opened = OpenContainerProtected(
        *container, path.utf8_string(), reinterpret_cast<const char*>(narrow.data()), options,
        protectHidden ? reinterpret_cast<const char*>(narrowHidden.data()) : nullptr);
  }
  if (!opened) {
    ShowError(container->errorText);
    UnloadContainer();
    return;
  }

  if (!container->notice.empty()) {
    wxMessageBox(container->notice, _("Vaultlens"), wxOK | wxICON_WARNING, this);
  }
  VaultlensFrame* frame = Frame();
  if (frame != nullptr) frame->ShowAccess(container->readOnly);
  ShowFolder("/");
  if (frame != nullptr) {
    wxString shown = container->readOnly ? wxString::Format(_("%s (read-only)"), path) : path;
    if (HiddenVolumeProtected(*container))
      shown = wxString::Format(_("%s (hidden volume protected)"), shown);
    frame->SetStatusText(shown, 0);
    frame->ShowHiddenProtection(HiddenVolumeProtected(*container));
    frame->SetStatusText(wxString::Format(_("Size: %0.2f MB"), TotalMegabytes(*container)), 1);
    frame->SetStatusText(wxString::Format(_("Used: %0.2f MB"), UsedMegabytes(*container)), 2);
    frame->SetStatusText(wxString::Format(_("Free: %0.2f MB"), FreeMegabytes(*container)), 3);
  }
}

void VLList::UnloadContainer(bool cleanTemp) {
  if (container) {
    const bool written = CloseContainer(*container);
    const wxString message = container->errorText;
    container.reset();
    if (!written) ShowError(message);
  }
  if (cleanTemp) DeleteTempDirectory();
  DeleteAllItems();
  if (VaultlensFrame* frame = Frame(); frame != nullptr) {
    frame->ShowAccess(false);
    if (frame->pathField != nullptr) frame->pathField->SetValue(wxEmptyString);
  }
}
