// Opening and closing containers from the window.
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/textdlg.h>

#include <cstring>

#include "platform/secure_buffer.h"
#include "ui/vaultlens_frame.h"
#include "ui/vl_list.h"

namespace {

// Overwrites the characters of a wide copy of the password before it is released.
void WipeText(wxString& text) {
  for (wxString::iterator it = text.begin(); it != text.end(); ++it) *it = wxUniChar(0);
  text.clear();
}

}  // namespace

void VLList::LoadContainer(const wxString& path, bool readOnly) {
  wxPasswordEntryDialog dialog(this, _("Password for TrueCrypt file"), _("Enter Password"),
                               wxEmptyString, wxOK | wxCANCEL | wxCENTRE);
  if (dialog.ShowModal() != wxID_OK) return;
  wxString password = dialog.GetValue();
  dialog.SetValue(wxEmptyString);

  if (container) {
    const bool written = CloseContainer(*container);
    const wxString message = container->errorText;
    container.reset();
    if (!written) ShowError(message);
  }
  container = std::make_unique<Container>();

  // The narrow copy lives in locked memory and is wiped when it goes.
  int result;
  {
    const wxScopedCharBuffer utf8 = password.utf8_str();
    SecureBuffer narrow(utf8.length() + 1);
    std::memcpy(narrow.data(), utf8.data(), utf8.length());
    WipeMemory(const_cast<char*>(utf8.data()), utf8.length());
    WipeText(password);
    OpenOptions options;
    options.readOnly = readOnly;
    result = OpenContainer(*container, path.utf8_string(),
                           reinterpret_cast<const char*>(narrow.data()), options);
  }
  if (result < 0) {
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
    frame->SetStatusText(container->readOnly ? wxString::Format(_("%s (read-only)"), path) : path,
                         0);
    frame->SetStatusText(wxString::Format(_("Size: %0.2f MB"), TotalMegabytes(*container)), 1);
    frame->SetStatusText(wxString::Format(_("Used: %0.2f MB"), UsedMegabytes(*container)), 2);
    frame->SetStatusText(wxString::Format(_("Free: %0.2f MB"), FreeMegabytes(*container)), 3);
  }
}

void VLList::UnloadContainer() {
  if (container) {
    const bool written = CloseContainer(*container);
    const wxString message = container->errorText;
    container.reset();
    if (!written) ShowError(message);
  }
  DeleteTempDirectory();
  DeleteAllItems();
  if (VaultlensFrame* frame = Frame(); frame != nullptr) {
    frame->ShowAccess(false);
    if (frame->pathField != nullptr) frame->pathField->SetValue(wxEmptyString);
  }
}
