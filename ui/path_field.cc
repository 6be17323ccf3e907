// SPDX-License-Identifier: GPL-3.0-or-later
// The path field's keys: Ctrl+L (View > Go to Location) takes the keyboard there, Esc gives up
// what was typed, Tab completes folder names from the container.
#include <wx/intl.h>

#include "ui/ids.h"
#include "ui/path_completion.h"
#include "ui/vaultlens_frame.h"
#include "ui/vl_list.h"

void VaultlensFrame::BindPathKeys() {
  Bind(wxEVT_MENU, &VaultlensFrame::OnGoToLocation, this, kGoToLocationId);
  Bind(
      wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& event) { event.Enable(list->container != nullptr); },
      kGoToLocationId);
  pathField->Bind(wxEVT_KEY_DOWN, &VaultlensFrame::OnPathKey, this);
}

void VaultlensFrame::OnGoToLocation(wxCommandEvent&) {
  if (!list->container) return;
  pathField->SetFocus();
  pathField->SelectAll();
}

void VaultlensFrame::OnPathKey(wxKeyEvent& event) {
  if (event.GetModifiers() != wxMOD_NONE || !list->container) {
    event.Skip();
    return;
  }
  if (event.GetKeyCode() == WXK_ESCAPE) {
    pathField->ChangeValue(list->CurrentPath());
    list->SetFocus();
    return;
  }
  if (event.GetKeyCode() == WXK_TAB) {
    const wxString typed = pathField->GetValue();
    const wxString completed =
        CompleteFolderPath(typed, list->SubfolderNames(TypedFolderPart(typed)));
    if (completed != typed) {
      pathField->ChangeValue(completed);
      pathField->SetInsertionPointEnd();
      return;
    }
  }
  // Nothing to complete: Tab moves on as everywhere else.
  event.Skip();
}
