// The open container mounted as a folder beside the window, and the one-writer rule between
// the two.
#include <wx/filename.h>
#include <wx/intl.h>

#include "container/text_conversion.h"
#include "ui/mount_folder.h"
#include "ui/vl_list.h"

bool VLList::MountAt(const wxString& folder) {
  if (!container || mount) return false;
  std::string error;
  // The folder as the kernel will list it: absolute, links resolved.
  wxFileName absolute = wxFileName::DirName(folder);
  absolute.Normalize(wxPATH_NORM_ABSOLUTE | wxPATH_NORM_DOTS | wxPATH_NORM_TILDE);
  const std::string target = ResolvedPath(absolute.GetPath().utf8_string());
  // Over the container's own folder, the window would reach the container file through the
  // mount it serves.
  if (IsInsideFolder(wxString::FromUTF8(container->path), target)) {
    ShowError(wxString::Format(_("The container could not be mounted on %s."), folder),
              _("The container file lies in that folder."));
    return false;
  }
  mount = FolderMount::Mount(*container, target, "vaultlens", &error);
  if (!mount) {
    ShowError(wxString::Format(_("The container could not be mounted on %s."), folder),
              Widen(error));
    return false;
  }
  mount->StartThread();
  return true;
}

void VLList::EndMount(bool report) {
  if (!mount) return;
  const bool committed = mount->Stop();
  mount.reset();
  if (!committed && report) {
    ShowError(_("Changes made through the mount folder could not all be written to the "
                "container."));
  }
}

std::shared_ptr<EngineLock> VLList::MountLock() const {
  return mount ? mount->lock() : nullptr;
}

bool VLList::RefuseMountFolderPaths(const std::vector<wxString>& hostPaths) {
  if (!mount) return false;
  for (const wxString& path : hostPaths) {
    if (!IsInsideFolder(path, mount->folder())) continue;
    ShowError(wxString::Format(_("%s lies in the folder the container is mounted on. Files there "
                                 "are the container's own: use the window or the folder, not "
                                 "both at once."),
                               path));
    return true;
  }
  return false;
}

bool VLList::RefuseWhileFilesOpen() {
  if (!mount) return false;
  EngineGuard hold(MountLock());
  if (mount->openFiles() == 0) return false;
  ShowError(wxString::Format(_("Files are open through the mount folder %s. Close them there, "
                               "then try again."),
                             Widen(mount->folder())));
  return true;
}
