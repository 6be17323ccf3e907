// SPDX-License-Identifier: GPL-3.0-or-later
// RenameEntry, MakeFolder and DeleteEntry: refused on a read-only container, else one engine
// call each, which commits its change (cache flush and device sync) before it returns.
#include <wx/intl.h>

#include "container/engine_error.h"
#include "container/engine_messages.h"
#include "container/file_transfer.h"
#include "container/hidden_protection.h"
#include "container/text_conversion.h"
#include "fat/path_ops.h"

bool RenameEntry(Container& container, const std::string& oldPath, const std::string& newPath) {
  if (!CheckWritable(container)) return false;
  FatError error = 0;
  if (FatRename(error, oldPath.c_str(), newPath.c_str()) == 0) return true;
  container.errorText = InvalidNameText(error, newPath);
  if (container.errorText.empty()) {
    container.errorText = SpaceFailureText(
        container, error,
        wxString::Format(_("Unable to rename: %d, %s, %s, %s."), static_cast<int>(error),
                         EngineErrorText(container, error), ShownName(oldPath),
                         ShownName(newPath)));
  }
  return false;
}

bool MakeFolder(Container& container, const std::string& path) {
  if (!CheckWritable(container)) return false;
  FatError error = 0;
  if (FatMkdir(error, path.c_str()) == 0) return true;
  container.errorText = InvalidNameText(error, path);
  if (container.errorText.empty()) {
    container.errorText = SpaceFailureText(
        container, error,
        wxString::Format(_("Unable to create folder: %d, %s, %s."), static_cast<int>(error),
                         EngineErrorText(container, error), ShownName(path)));
  }
  return false;
}

bool DeleteEntry(Container& container, const std::string& path) {
  if (!CheckWritable(container)) return false;
  FatError error = 0;
  if (FatUnlink(error, path.c_str()) == 0) return true;
  container.errorText =
      wxString::Format(_("Unable to delete file: %d, %s, %s."), static_cast<int>(error),
                       EngineErrorText(container, error), ShownName(path));
  if (error == kFatIoError && FatChainShared(path.c_str())) {
    container.errorText +=
        " " + _("Its clusters are also used by another entry of the same folder, so deleting it "
                "would damage that entry; check the volume with a repair tool (fsck.fat).");
  }
  return false;
}
