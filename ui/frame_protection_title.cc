// The frame's title while a hidden volume is protected.
#include <wx/intl.h>

#include "ui/vaultlens_frame.h"

void VaultlensFrame::ShowHiddenProtection(bool on) {
  const wxString suffix = " - " + _("hidden volume protected");
  wxString title = GetTitle();
  if (title.EndsWith(suffix)) title.RemoveLast(suffix.length());
  SetTitle(on ? title + suffix : title);
}
