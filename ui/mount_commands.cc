// SPDX-License-Identifier: GPL-3.0-or-later
// File > Mount as Folder and Unmount Folder: the open container as a folder that every program
// can use, opened in the desktop's file manager.
#include <wx/artprov.h>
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

void VaultlensFrame::ShowMountState() {
  wxToolBar* tools = GetToolBar();
  const bool mounted = list->mount != nullptr;
  const bool hasTool = tools != nullptr && tools->FindById(kUnmountFolderId) != nullptr;
  if (mounted) {
    const wxString folder = wxString::FromUTF8(list->mount->folder());
    mountBarText = wxString::Format(
        _(L"Mounted on \u201c%s\u201d: every program can use the files there."), folder);
    mountBar->ShowMessage(mountBarText, wxICON_INFORMATION);
    if (tools != nullptr && !hasTool) {
      // Beside Open, where the default width shows it: at the end of the bar it went into the
      // overflow menu.
      const int open = tools->GetToolPos(wxID_OPEN);
      tools->InsertTool(open >= 0 ? size_t(open) + 1 : tools->GetToolsCount(), kUnmountFolderId,
                        _("Unmount"), wxArtProvider::GetBitmap(wxART_GO_UP, wxART_TOOLBAR),
                        wxNullBitmap, wxITEM_NORMAL,
                        _("Take the container's folder away; the container stays open here"));
      tools->Realize();
    }
    SetStatusText(wxString::Format(_(L"%s \u2014 mounted on %s"), openedStatus_, folder), 0);
  } else {
    mountBarText.clear();
    if (mountBar->IsShown()) mountBar->Dismiss();
    if (hasTool) {
      tools->DeleteTool(kUnmountFolderId);
      tools->Realize();
    }
    SetStatusText(openedStatus_, 0);
  }
  Layout();
}

void VaultlensFrame::OnUpdateMountFolder(wxUpdateUIEvent& event) {
  const bool mounted = list->mount != nullptr;
  event.Enable(event.GetId() == kMountFolderId ? list->container != nullptr && !mounted : mounted);
}
