// SPDX-License-Identifier: GPL-3.0-or-later
// Viewing container files in the internal viewer, straight from memory.
#include <wx/intl.h>
#include <wx/log.h>

#include "container/file_transfer.h"
#include "container/text_conversion.h"
#include "ui/viewer_dialog.h"
#include "ui/viewer_memory.h"
#include "ui/vl_list.h"

void VLList::ViewSelectedFiles() {
  if (!container) return;
  const wxString folder = CurrentPath();
  for (long item = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); item != -1;
       item = GetNextItem(item, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
    if (IsFolderItem(item)) continue;
    const wxString name = Widen(EntryName(item));
    const std::string path = (folder + name).utf8_string();
    const bool loaded = LoadFileIntoViewer(*container, path);
    if (!loaded) {
      ShowError(container->errorText);
      continue;
    }
    const wxString memoryName = Widen(ViewerFileName(path));
    ShowViewer(this, memoryName);
    RemoveViewerFile(memoryName);  // wipes the plaintext
  }
}
