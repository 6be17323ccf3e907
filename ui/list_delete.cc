// Deletion of the selected files and folder trees.
#include <wx/intl.h>
#include <wx/msgdlg.h>

#include "container/transfer_workflows.h"
#include "ui/vl_list.h"

void VLList::DeleteSelection() {
  if (!container || RefuseChange()) return;
  if (wxMessageBox(_("Are you sure you want to delete these files?"), _("Confirm delete"),
                   wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION, this) != wxYES) {
    return;
  }
  DeleteItems(*container, SelectedItems(), WindowCallbacks(_("Delete")));
  EndProgress();
  RefreshFolder();
  RefreshUsage();
}

void VLList::DeleteFolderTree(const wxString& folder) {
  if (!container) return;
  TransferCallbacks callbacks = WindowCallbacks(_("Delete"));
  // Inside a running delete the tree's files count on in its dialog.
  const bool nested = progressDialog != nullptr;
  if (nested) callbacks.start = nullptr;
  DeleteItems(*container, {{folder.utf8_string(), true}}, callbacks);
  if (!nested) EndProgress();
}
