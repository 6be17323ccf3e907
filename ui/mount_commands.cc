// SPDX-License-Identifier: GPL-3.0-or-later
// File > Mount as Folder and Unmount Folder: the open container as a folder that every program
// can use, opened in the desktop's file manager.
#include <wx/dirdlg.h>
#include <wx/intl.h>
#include <wx/utils.h>

#include "temp/file_opener.h"
#include "ui/chooser_action.h"
#include "ui/ids.h"
#include "ui/mount_folder.h"
#include "ui/vaultlens_frame.h"
#include "ui/vl_list.h"

void VaultlensFrame::OnMountFolder(wxCommandEvent&) {
  if (!list->container || list->mount) return;
  wxString problem;
  wxString offered = DefaultMountFolder(wxString::FromUTF8(list->container->path), &problem);
  if (offered.empty()) offered = wxGetHomeDir();  // the user picks a folder anyway
  wxDirDialog dialog(this, _("Mount the Container on a Folder"), offered,
                     wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST, wxDefaultPosition, wxDefaultSize,
                     "dirdlg");
  NameChooserAction(dialog, _("&Mount"));
  if (dialog.ShowModal() != wxID_OK || dialog.GetPath().empty() || !list->container) return;
  if (!list->MountAt(dialog.GetPath())) return;
  StartFileOpener(wxString::FromUTF8(list->mount->folder()));
}

void VaultlensFrame::OnUnmountFolder(wxCommandEvent&) {
  if (!list->mount || !list->ConfirmUnmount()) return;
  list->EndMount();
  // What the mount's programs changed shows now.
  list->RefreshFolder();
  list->RefreshUsage();
}

void VaultlensFrame::OnUpdateMountFolder(wxUpdateUIEvent& event) {
  const bool mounted = list->mount != nullptr;
  event.Enable(event.GetId() == kMountFolderId ? list->container != nullptr && !mounted
                                               : mounted);
}
