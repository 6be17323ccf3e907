// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialog_layout.h"

#include <wx/intl.h>
#include <wx/sizer.h>

#include <algorithm>

#include "ui/ids.h"

void FinishDialogLayout(wxDialog* dialog, const wxSize& minimum) {
  const int requestedWidth = dialog->GetSize().x;
  const wxSize best = dialog->GetSizer()->ComputeFittingWindowSize(dialog);
  dialog->SetMinSize(minimum);
  dialog->SetSize(std::max({best.x, minimum.x, requestedWidth}), std::max(best.y, minimum.y));
  // Over the window that opened it, where the user is looking.
  if (dialog->GetParent() != nullptr)
    dialog->CentreOnParent(wxBOTH);
  else
    dialog->Centre(wxBOTH);
}

wxMenu* BuildListDialogMenu(bool haveSelection) {
  auto* menu = new wxMenu;
  menu->Append(kDialogAddId, _("&Add"));
  menu->Append(kDialogEditId, _("&Edit"));
  menu->Append(kDialogDeleteId, _("&Delete"));
  menu->Enable(kDialogEditId, haveSelection);
  menu->Enable(kDialogDeleteId, haveSelection);
  return menu;
}

wxString ContainerFileWildcard() { return _("All files (*.*)|*|TrueCrypt Volumes (*.tc)|*.tc"); }

wxString BrowseLabel() { return _(L"&Browse\u2026"); }
