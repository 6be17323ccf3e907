// What export, import and delete show while they run: the one progress dialog, the replace
// question, and a message box for each failure.
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/msgdlg.h>

#include <algorithm>

#include "container/text_conversion.h"
#include "platform/stop_request.h"
#include "ui/human_size.h"
#include "ui/vl_list.h"

void VLList::StartProgress(const wxString& title, int maximum) {
  progressDialog.reset();
  progressCount = 0;
  ClearStopRequest();  // a Cancel belongs to the operation whose dialog showed it
  // The toolkit refuses an empty range; an operation without files still shows and closes its
  // dialog.
  progressDialog = std::make_unique<wxProgressDialog>(
      title, " ", std::max(1, maximum), nullptr,
      wxPD_APP_MODAL | wxPD_AUTO_HIDE | wxPD_ELAPSED_TIME | wxPD_SMOOTH | wxPD_CAN_ABORT);
  if (progressWatcher) progressWatcher(*progressDialog, 0, " ");
}

void VLList::StepProgress(const wxString& message) {
  ++progressCount;
  if (!progressDialog) return;
  // A folder that gained files after it was counted must not push the bar past its end.
  if (progressCount > progressDialog->GetRange()) progressDialog->SetRange(progressCount);
  // Cancel asks the workflow to stop: the file under way is abandoned, nothing later starts.
  if (!progressDialog->Update(progressCount, message)) RequestStop();
  if (progressWatcher) progressWatcher(*progressDialog, progressCount, message);
}

void VLList::EndProgress() {
  progressDialog.reset();
  ClearStopRequest();
}

TransferCallbacks VLList::WindowCallbacks(const wxString& title) {
  TransferCallbacks callbacks;
  callbacks.start = [this, title](int total) { StartProgress(title, total); };
  callbacks.progress = [this](int, const wxString& message) { StepProgress(message); };
  callbacks.error = [this](const wxString& message) { ShowError(message); };
  callbacks.hostError = [](const wxString& message) { wxLogError("%s", message); };
  callbacks.notice = [](const wxString& message) { wxLogWarning("%s", message); };
  callbacks.askReplace = [this](const ReplaceQuestion& question) {
    replaceDialog.questionText->SetLabel(
        wxString::Format(_("This folder '%s' already contains a file name '%s'."),
                         Widen(question.folder), Widen(question.name)));
    replaceDialog.existingSizeText->SetLabel(HumanReadableSize(question.existingSize));
    replaceDialog.newSizeText->SetLabel(HumanReadableSize(question.newSize));
    switch (replaceDialog.ShowModal()) {
      case wxID_YESTOALL:
        return ReplaceAnswer::YesToAll;
      case wxID_NO:
        return ReplaceAnswer::No;
      case wxID_NOTOALL:
        return ReplaceAnswer::NoToAll;
      case wxID_CANCEL:
        return ReplaceAnswer::Cancel;
      default:
        return ReplaceAnswer::Yes;
    }
  };
  callbacks.noSpace = [this](const wxString& message) {
    wxMessageBox(message, _("Error Importing File or Folder"), wxOK | wxICON_ERROR, this);
  };
  return callbacks;
}

std::vector<ContainerItem> VLList::SelectedItems() const {
  std::vector<ContainerItem> items;
  const std::string folder = CurrentPath().utf8_string();
  for (long index = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); index >= 0;
       index = GetNextItem(index, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
    const std::string name = EntryName(index);
    // Folders come first in the list, so an item's index tells its kind even when a folder and
    // a file share a name.
    items.push_back({folder + name, size_t(index) < folderNames.size()});
  }
  return items;
}
