// Opening container files with their associated programs, and writing changed copies back.
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/msgdlg.h>

#include "container/file_transfer.h"
#include "container/text_conversion.h"
#include "temp/file_opener.h"
#include "temp/temp_directory.h"
#include "ui/ids.h"
#include "ui/vaultlens_frame.h"
#include "ui/vl_list.h"

namespace {

// The folder names leading to the entry at `path`, without the entry's own name: "/a/b/c.txt"
// gives a, b.
std::vector<std::string> ParentComponents(const std::string& path) {
  std::vector<std::string> parts = SplitContainerPath(path);
  if (!parts.empty()) parts.pop_back();
  return parts;
}

// Makes a folder of the temporary tree; a failure goes to the toolkit's log, and the export
// into it then fails with its own message.
void MakeFolderLogged(const wxString& path) {
  if (!MakeTempDirectory(path)) wxLogError(_("Cannot create the folder %s."), path);
}

}  // namespace

void VLList::OpenSelectedFiles() {
  if (!container) return;
  VaultlensFrame* frame = Frame();
  if (frame == nullptr) return;
  const wxString folder = CurrentPath();
  if (watchList.empty()) DeleteTempDirectory();
  const wxString temp = frame->tempDirectory;
  MakeFolderLogged(temp);
  const wxString batch = wxString::Format("%s/~VL%zuVL~", temp, watchList.size());
  MakeFolderLogged(batch);
  const std::optional<ContainerFileId> source = IdentifyContainer(*container);

  for (long item = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); item != -1;
       item = GetNextItem(item, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
    const wxString name = Widen(EntryName(item));
    const std::string narrow = name.utf8_string();
    if (folderNames.count(narrow) != 0) continue;
    // A crafted name must not lead the copy out of its folder.
    if (!IsSafeHostName(narrow)) {
      ShowError(wxString::Format(_("Unsafe file name in the container: %s."), folder + name));
      continue;
    }
    const wxString hostPath = batch + "/" + name;
    const wxString containerPath = folder + name;
    if (ExportFile(*container, containerPath.utf8_string(), hostPath.utf8_string()) < 0) {
      ShowError(container->errorText);
      continue;
    }
    watchList.push_back(
        {containerPath, hostPath, LastWriteTime(hostPath), source.value_or(ContainerFileId{})});
    StartFileOpener(hostPath);
  }
}

void VLList::CheckWatchedFiles() {
  watchCheckQueued = false;
  const size_t count = watchList.size();
  // The list may be emptied while a question is open (a nested check, a clean-up), so every
  // round looks at its current length.
  for (size_t i = 0; i < count && i < watchList.size(); ++i) {
    // A copy is only ever offered to the container it came from; copies of another container
    // wait until that one is open again.
    if (!container || IdentifyContainer(*container) != watchList[i].source) continue;
    const int64_t now = LastWriteTime(watchList[i].hostPath);
    if (watchList[i].modified >= now) continue;
    // Remember the new time before asking, so a nested check never asks about it again.
    watchList[i].modified = now;
    const WatchedFile copy = watchList[i];
    const wxString question = wxString::Format(
        _("File %s has been changed since it was extracted.\n\nUpdate %s in TrueCrypt container "
          "with this file?"),
        copy.hostPath, copy.containerPath);
    if (wxMessageBox(question, _("Vaultlens"), wxYES_NO | wxICON_QUESTION, this) != wxYES) continue;
    if (!container || IdentifyContainer(*container) != copy.source) continue;
    WriteBack(copy);
  }
}

void VLList::WriteBack(const WatchedFile& copy) {
  const wxString shown = CurrentPath();
  components = ParentComponents(copy.containerPath.utf8_string());
  replaceMode = ReplaceMode::YesToAll;
  ImportHostItems({copy.hostPath});
  ShowFolder(shown);
}

void VLList::OnFocusReturned(wxFocusEvent& event) {
  event.Skip();
  // The check asks questions in modal boxes; it runs from the event loop rather than inside
  // the toolkit's focus handling.
  if (watchCheckQueued || watchList.empty()) return;
  watchCheckQueued = true;
  CallAfter(&VLList::CheckWatchedFiles);
}

void VLList::OnFrameActivated(wxActivateEvent& event) {
  event.Skip();
  if (!event.GetActive() || watchCheckQueued || watchList.empty()) return;
  watchCheckQueued = true;
  CallAfter(&VLList::CheckWatchedFiles);
}

void VLList::OnViewInternal(wxCommandEvent&) { ViewSelectedFiles(); }

void VLList::OnBeginDrag(wxListEvent&) { BeginDragOut(); }

// On GTK the focus lands on the list's inner window, which passes a focus event on to the list;
// the check is connected on both (a check already queued is not queued again). Activating the
// frame, when coming back from another program while another control of the window has the
// focus, runs it too.
void VLList::BindLeavingHandlers() {
  Bind(wxEVT_LIST_BEGIN_DRAG, &VLList::OnBeginDrag, this, kListId);
  Bind(wxEVT_MENU, &VLList::OnViewInternal, this, kViewInternalId);
  Bind(wxEVT_SET_FOCUS, &VLList::OnFocusReturned, this);
  if (wxWindow* inner = GetTargetWindow(); inner != nullptr && inner != this) {
    inner->Bind(wxEVT_SET_FOCUS, &VLList::OnFocusReturned, this);
  }
  if (wxWindow* parent = GetParent()) parent->Bind(wxEVT_ACTIVATE, &VLList::OnFrameActivated, this);
}

void VLList::UnbindLeavingHandlers() {
  Unbind(wxEVT_LIST_BEGIN_DRAG, &VLList::OnBeginDrag, this, kListId);
  Unbind(wxEVT_MENU, &VLList::OnViewInternal, this, kViewInternalId);
  Unbind(wxEVT_SET_FOCUS, &VLList::OnFocusReturned, this);
  if (wxWindow* inner = GetTargetWindow(); inner != nullptr && inner != this) {
    inner->Unbind(wxEVT_SET_FOCUS, &VLList::OnFocusReturned, this);
  }
  if (wxWindow* parent = GetParent()) {
    parent->Unbind(wxEVT_ACTIVATE, &VLList::OnFrameActivated, this);
  }
}
