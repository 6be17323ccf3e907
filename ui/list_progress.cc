// SPDX-License-Identifier: GPL-3.0-or-later
// What export, import and delete show while they run: the one progress dialog (file count,
// bytes, the file under way, and Cancel), the replace question, the Skip / Skip all / Stop
// question at a failure, and one summary of the failures at the end. The progress dialog is
// hidden while a question is open, so that it never covers the question's buttons.
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/numformatter.h>

#include <algorithm>

#include "container/container_path.h"
#include "container/text_conversion.h"
#include "platform/stop_request.h"
#include "ui/failure_summary_dialog.h"
#include "ui/human_size.h"
#include "ui/vl_list.h"

namespace {

wxString Count(long number) {
  return wxNumberFormatter::ToString(number, wxNumberFormatter::Style_WithThousandsSep);
}

wxString TitleOf(TransferKind kind) {
  switch (kind) {
    case TransferKind::Export:
      return _("Export");
    case TransferKind::Import:
      return _("Import");
    case TransferKind::Delete:
      break;
  }
  return _("Delete");
}

// "Importing “report.txt”" and its kin.
wxString DoingText(TransferKind kind, const wxString& name) {
  switch (kind) {
    case TransferKind::Export:
      return wxString::Format(_(L"Exporting \u201c%s\u201d"), name);
    case TransferKind::Import:
      return wxString::Format(_(L"Importing \u201c%s\u201d"), name);
    case TransferKind::Delete:
      break;
  }
  return wxString::Format(_(L"Deleting \u201c%s\u201d"), name);
}

// "“report.txt” could not be imported." and its kin.
wxString FailedText(TransferKind kind, const wxString& name) {
  switch (kind) {
    case TransferKind::Export:
      return wxString::Format(_(L"\u201c%s\u201d could not be exported."), name);
    case TransferKind::Import:
      return wxString::Format(_(L"\u201c%s\u201d could not be imported."), name);
    case TransferKind::Delete:
      break;
  }
  return wxString::Format(_(L"\u201c%s\u201d could not be deleted."), name);
}

// "3 of 120 files could not be imported." and its kin; when folders failed too, so that there
// are more failures than files, "5 items could not be imported.".
wxString SummaryText(TransferKind kind, size_t failed, int total) {
  const wxString of = Count(long(failed)), all = Count(total);
  const bool items = failed > size_t(std::max(total, 0));
  switch (kind) {
    case TransferKind::Export:
      return items ? wxString::Format(_("%s items could not be exported."), of)
                   : wxString::Format(wxPLURAL("%s of %s file could not be exported.",
                                               "%s of %s files could not be exported.", total),
                                      of, all);
    case TransferKind::Import:
      return items ? wxString::Format(_("%s items could not be imported."), of)
                   : wxString::Format(wxPLURAL("%s of %s file could not be imported.",
                                               "%s of %s files could not be imported.", total),
                                      of, all);
    case TransferKind::Delete:
      break;
  }
  return items ? wxString::Format(_("%s items could not be deleted."), of)
               : wxString::Format(wxPLURAL("%s of %s file could not be deleted.",
                                           "%s of %s files could not be deleted.", total),
                                  of, all);
}

// The last name of a container or host path, folders included.
wxString NameOf(const std::string& path) {
  const std::string name = LastPathComponent(WithoutTrailingSlashes(path));
  return Widen(name.empty() ? path : name);
}

}  // namespace

void VLList::StartProgress(TransferKind kind, int maximum) {
  progressDialog.reset();
  progressCount = 0;
  progressTotal = maximum;
  progressStep = {};
  ClearStopRequest();  // a Cancel belongs to the operation whose dialog showed it
  // The toolkit refuses an empty range; an operation without files still shows and closes its
  // dialog. Two lines from the start, so that the dialog does not jump at the first file.
  progressDialog = std::make_unique<wxProgressDialog>(
      TitleOf(kind), " \n ", std::max(1, maximum), nullptr,
      wxPD_APP_MODAL | wxPD_AUTO_HIDE | wxPD_ELAPSED_TIME | wxPD_SMOOTH | wxPD_CAN_ABORT);
  if (progressWatcher) progressWatcher(*progressDialog, 0, " ");
}

void VLList::StepProgress(const wxString& message) {
  ++progressCount;
  if (!progressDialog) return;
  // A folder that gained files after it was counted must not push the bar past its end.
  if (progressCount > progressDialog->GetRange()) progressDialog->SetRange(progressCount);
  const int total = std::max(progressTotal, progressCount);
  wxString counts = wxString::Format(wxPLURAL("%s of %s file", "%s of %s files", total),
                                     Count(progressCount), Count(total));
  if (progressStep.totalBytes != 0) {
    counts += wxString::Format(_(", %s of %s"), HumanReadableSize(progressStep.doneBytes),
                               HumanReadableSize(progressStep.totalBytes));
  }
  wxString name = NameOf(progressStep.path);
  if (name.length() > 60) name = name.Left(28) + wxString(L"\u2026") + name.Right(28);
  const wxString shown =
      progressStep.path.empty() ? message : DoingText(progressKind, name) + "\n" + counts;
  // Cancel asks the workflow to stop: the file under way is abandoned, nothing later starts.
  if (!progressDialog->Update(progressCount, shown)) RequestStop();
  if (progressWatcher) progressWatcher(*progressDialog, progressCount, message);
}

int VLList::AskAboveProgress(const std::function<int()>& ask) {
  const bool hide = progressDialog && progressDialog->IsShown();
  if (hide) progressDialog->Hide();
  const int answer = ask();
  if (hide && progressDialog) progressDialog->Show();
  return answer;
}

void VLList::TransferFailed(const wxString& message) {
  const wxString name = failedPath.empty() ? wxString() : NameOf(failedPath);
  failedItems.push_back(
      {failedPath.empty() ? wxString(_("(folder listing)")) : Widen(failedPath), message});
  failedPath.clear();
  // Only while more files are to come, and the user has not chosen to skip them all.
  if (skipAllFailures || progressCount >= progressTotal || StopRequested()) return;
  ++failuresAsked;
  const int answer = AskAboveProgress([&] {
    wxMessageDialog question(
        this,
        name.empty() ? wxString(_("Something could not be read.")) : FailedText(progressKind, name),
        TitleOf(progressKind), wxYES_NO | wxCANCEL | wxICON_ERROR);
    question.SetExtendedMessage(message + "\n\n" +
                                _("Skip it and go on, skip every file that fails, or stop here? "
                                  "What is done so far is kept."));
    question.SetYesNoCancelLabels(_("&Skip"), _("Skip &All"), _("S&top"));
    return question.ShowModal();
  });
  if (answer == wxID_NO) skipAllFailures = true;
  if (answer == wxID_CANCEL) RequestStop();
}

void VLList::EndProgress() {
  progressDialog.reset();
  ClearStopRequest();
  const std::vector<FailedItem> failures = std::move(failedItems);
  const bool allSeen = failures.size() <= failuresAsked;
  failedItems.clear();
  failuresAsked = 0;
  skipAllFailures = false;
  if (failures.empty() || allSeen) return;
  if (failures.size() == 1) {
    const std::string path = failures[0].name.utf8_string();
    ShowError(FailedText(progressKind, NameOf(path)), failures[0].reason);
    return;
  }
  VLFailureSummary summary(this, TitleOf(progressKind),
                           SummaryText(progressKind, failures.size(), progressTotal), failures);
  summary.ShowModal();
}

void VLList::ShowError(const wxString& plain, const wxString& detail) {
  wxMessageDialog box(this, plain, _("Error"), wxOK | wxICON_ERROR);
  box.SetExtendedMessage(detail);
  box.ShowModal();
}

TransferCallbacks VLList::WindowCallbacks(TransferKind kind) {
  progressKind = kind;
  TransferCallbacks callbacks;
  callbacks.start = [this, kind](int total) { StartProgress(kind, total); };
  callbacks.step = [this](const TransferStep& step) { progressStep = step; };
  callbacks.progress = [this](int, const wxString& message) { StepProgress(message); };
  callbacks.failedPath = [this](const std::string& path) { failedPath = path; };
  callbacks.error = [this](const wxString& message) { TransferFailed(message); };
  callbacks.hostError = [this](const wxString& message) { TransferFailed(message); };
  callbacks.notice = [](const wxString& message) { wxLogWarning("%s", message); };
  callbacks.askReplace = [this](const ReplaceQuestion& question) {
    replaceDialog.questionText->SetLabel(
        wxString::Format(_("This folder '%s' already contains a file name '%s'."),
                         Widen(question.folder), Widen(question.name)));
    replaceDialog.existingSizeText->SetLabel(HumanReadableSize(question.existingSize));
    replaceDialog.newSizeText->SetLabel(HumanReadableSize(question.newSize));
    replaceDialog.existingTimeText->SetLabel(ModifiedText(question.existingTime));
    replaceDialog.newTimeText->SetLabel(ModifiedText(question.newTime));
    replaceDialog.Layout();
    switch (AskAboveProgress([this] { return replaceDialog.ShowModal(); })) {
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
    AskAboveProgress([&] {
      return wxMessageBox(message, _("Error Importing File or Folder"), wxOK | wxICON_ERROR, this);
    });
  };
  return callbacks;
}

std::vector<ContainerItem> VLList::SelectedItems() const {
  std::vector<ContainerItem> items;
  const std::string folder = CurrentPath().utf8_string();
  for (long index = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); index >= 0;
       index = GetNextItem(index, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
    // The row tells the item's kind, even when a folder and a file share a name.
    items.push_back({folder + EntryName(index), IsFolderItem(index)});
  }
  return items;
}
