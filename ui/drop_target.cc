#include "ui/drop_target.h"

#include <wx/intl.h>
#include <wx/msgdlg.h>

#include "ui/vl_list.h"

wxDragResult VLDropTarget::OnDragOver(wxCoord, wxCoord, wxDragResult proposed) {
  if (!list->dragInProgress) return proposed;
  list->extractOnDrop = false;
  return wxDragNone;
}

void VLDropTarget::OnLeave() {
  if (list->dragInProgress) list->extractOnDrop = true;
}

bool VLDropTarget::OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) {
  if (list->container) {
    list->ImportHostItems(std::vector<wxString>(names.begin(), names.end()));
    return true;
  }
  if (names.size() == 1) {
    list->LoadContainer(names[0]);
    return false;
  }
  wxMessageBox(
      names.empty() ? _("No truecrypt file to open") : _("Cannot open more than 1 truecrypt file"),
      _("Error"), wxOK | wxICON_ERROR, list);
  return false;
}
