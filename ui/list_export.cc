// SPDX-License-Identifier: GPL-3.0-or-later
// Export of the selection into a host folder.
#include "container/transfer_workflows.h"
#include "ui/vl_list.h"

bool VLList::ExportSelection(const wxString& hostFolder, ReplaceMode preset) {
  if (!container || RefuseMountFolderPaths({hostFolder})) return false;
  const uint64_t failedReads = FailedReads(*container);
  const TransferOutcome outcome = ExportItems(*container, SelectedItems(), hostFolder.utf8_string(),
                                              WindowCallbacks(TransferKind::Export), preset);
  EndProgress();
  ReportFailedReads(failedReads);
  return outcome.failures == 0 && !outcome.stopped && FailedReads(*container) <= failedReads;
}
