// SPDX-License-Identifier: GPL-3.0-or-later
// The open container mounted as a folder beside the window, and the one-writer rule between
// the two.
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>

#include "container/text_conversion.h"
#include "platform/host_open_files.h"
#include "ui/mount_folder.h"
#include "ui/vaultlens_frame.h"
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
  ReportMountChanges();
  mount->StartThread();
  if (VaultlensFrame* frame = Frame()) frame->ShowMountState();
  return true;
}

void VLList::EndMount(bool report) {
  if (!mount) return;
  const bool committed = mount->Stop();
  mount.reset();
  StopMountChanges();
  // (Not from the list's destructor, which passes `report` false: the frame goes then too.)
  if (VaultlensFrame* frame = report ? Frame() : nullptr) frame->ShowMountState();
  if (!committed && report) {
    ShowError(
        _("Changes made through the mount folder could not all be written to the "
          "container."));
  }
}

namespace {

// Open files named in the unmount question; more are counted.
constexpr size_t kOpenFilesNamed = 10;

// The lines of the unmount question that name the files open below `folder`.
wxString OpenFileLines(const std::string& folder) {
  const std::vector<HostOpenFile> open = HostFilesOpenBelow(folder);
  wxString lines;
  for (size_t i = 0; i < open.size() && i < kOpenFilesNamed; ++i) {
    const std::string& path = open[i].path;
    const std::string inside = path.size() > folder.size() ? path.substr(folder.size() + 1) : path;
    lines += wxString::Format(_("%s (open in %s, process %d)"), wxString::FromUTF8(inside),
                              wxString::FromUTF8(open[i].program), open[i].pid);
    lines += "\n";
  }
  if (open.size() > kOpenFilesNamed) {
    lines += wxString::Format(_("and %zu more"), open.size() - kOpenFilesNamed) + "\n";
  }
  return lines;
}

}  // namespace

bool VLList::ConfirmUnmount() {
  if (!mount) return true;
  const int count = mount->OpenFileCount();
  if (count == 0) return true;
  const wxString folder = Widen(mount->folder());
  wxString names = OpenFileLines(mount->folder());
  // The kernel tells the mount of a file's last close a moment after the program's close, and a
  // file mapped into memory holds no descriptor: then no program can be named.
  if (names.empty()) names = _("(no program holding them could be found)") + "\n";
  wxMessageDialog question(
      this,
      wxString::Format(_("Files are open through the mount folder %s:\n\n%s\nUnmount it anyway? "
                         "What was written to them so far is kept in the container; their "
                         "programs can no longer read or write them."),
                       folder, names),
      _("Unmount Folder"), wxYES_NO | wxNO_DEFAULT | wxICON_WARNING);
  question.SetYesNoLabels(_("&Unmount"), _("&Keep Mounted"));
  return question.ShowModal() == wxID_YES;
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

bool VLList::ChangeUnlessFilesOpen(const std::function<void()>& change) {
  if (!mount) {
    change();
    return true;
  }
  if (mount->ChangeUnlessFilesOpen(change)) return true;
  ShowError(wxString::Format(_("Files are open through the mount folder %s. Close them there, "
                               "then try again."),
                             Widen(mount->folder())));
  return false;
}
