// SPDX-License-Identifier: GPL-3.0-or-later
// Import of host files and folder trees into the folder on screen.
#include "container/transfer_workflows.h"
#include "ui/vl_list.h"

bool VLList::ImportHostItems(const std::vector<wxString>& hostPaths, const wxString& folder) {
  if (!container || RefuseChange() || RefuseMountFolderPaths(hostPaths)) return false;
  std::vector<std::string> paths;
  for (const wxString& path : hostPaths) paths.push_back(path.utf8_string());
  TransferOutcome outcome;
  if (!ChangeUnlessFilesOpen([&] {
        outcome = ::ImportHostItems(*container, paths,
                                    (folder.empty() ? CurrentPath() : folder).utf8_string(),
                                    replaceMode, WindowCallbacks(TransferKind::Import));
      }))
    return false;
  // The end step runs however the import ended; a preset answer serves one import only.
  EndProgress();
  replaceMode = ReplaceMode::Ask;
  RefreshFolder();
  RefreshUsage();
  return outcome.failures == 0 && !outcome.stopped;
}
