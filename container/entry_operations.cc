// SPDX-License-Identifier: GPL-3.0-or-later
// RenameEntry, MakeFolder and DeleteEntry: refused on a read-only container, else one engine
// call each, which commits its change (cache flush and device sync) before it returns.
#include <errno.h>
#include <wx/intl.h>

#include "container/engine_error.h"
#include "container/engine_messages.h"
#include "container/file_transfer.h"
#include "container/hidden_protection.h"
#include "container/text_conversion.h"

bool RenameEntry(Container& container, const std::string& oldPath, const std::string& newPath) {
  const EngineGuard hold(container.engineLock);
  if (!CheckWritable(container)) return false;
  const FsStatus error = container.fileSystem->Rename(oldPath, newPath, RenameMode::kKeep);
  if (error.ok()) return true;
  container.errorText = InvalidNameText(error, newPath);
  if (container.errorText.empty()) container.errorText = RootFullText(container, error, newPath);
  if (container.errorText.empty()) {
    container.errorText = SpaceFailureText(
        container, error,
        wxString::Format(_("Unable to rename: %s, %s, %s."), EngineErrorText(container, error),
                         ShownName(oldPath), ShownName(newPath)));
  }
  return false;
}

bool MakeFolder(Container& container, const std::string& path) {
  const EngineGuard hold(container.engineLock);
  if (!CheckWritable(container)) return false;
  const FsStatus error = container.fileSystem->MakeFolder(path);
  if (error.ok()) return true;
  container.errorText = InvalidNameText(error, path);
  if (container.errorText.empty()) container.errorText = RootFullText(container, error, path);
  if (container.errorText.empty()) {
    container.errorText =
        SpaceFailureText(container, error,
                         wxString::Format(_("Unable to create folder: %s, %s."),
                                          EngineErrorText(container, error), ShownName(path)));
  }
  return false;
}

bool DeleteEntry(Container& container, const std::string& path) {
  const EngineGuard hold(container.engineLock);
  if (!CheckWritable(container)) return false;
  const FsStatus error = container.fileSystem->Remove(path);
  if (error.ok()) return true;
  container.errorText = wxString::Format(_("Unable to delete file: %s, %s."),
                                         EngineErrorText(container, error), ShownName(path));
  if (error.code() == EUCLEAN) {
    container.errorText +=
        " " + _("Its clusters are also used by another entry of the same folder, so deleting it "
                "would damage that entry; check the volume with a repair tool (fsck.fat).");
  }
  return false;
}
