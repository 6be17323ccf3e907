// SPDX-License-Identifier: GPL-3.0-or-later
// Opening container files with their associated programs, and writing changed copies back.
#include <wx/choicdlg.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>

#include <optional>
#include <utility>

#include "container/text_conversion.h"
#include "temp/extraction.h"
#include "temp/file_opener.h"
#include "ui/vaultlens_frame.h"
#include "ui/vl_list.h"

namespace {

// The folder that holds the entry at `path`, ending with "/": "/a/b/c.txt" gives "/a/b/".
wxString ParentFolder(const wxString& path) { return path.BeforeLast('/') + "/"; }

}  // namespace

bool VLList::SelectionHasFiles() const {
  for (long item = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); item != -1;
       item = GetNextItem(item, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
    if (!IsFolderItem(item)) return true;
  }
  return false;
}

std::optional<ProgramChoice> VLList::ChooseProgram(const wxString& name) {
  const std::vector<ProgramChoice> programs = desktop.programsFor(name);
  if (programs.empty()) {
    wxMessageBox(
        wxString::Format(_(L"No program on this computer opens files like \u201c%s\u201d."), name),
        _("Open With"), wxOK | wxICON_INFORMATION, this);
    return std::nullopt;
  }
  wxArrayString names;
  for (const ProgramChoice& program : programs) names.push_back(program.name);
  wxSingleChoiceDialog dialog(this, wxString::Format(_(L"Open \u201c%s\u201d with:"), name),
                              _("Open With"), names);
  dialog.SetSelection(0);
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  return programs[size_t(dialog.GetSelection())];
}

void VLList::OpenSelectedFiles(bool choose) {
  if (!container) return;
  std::optional<ProgramChoice> chosen;
  if (choose) {
    // The type is told by the name alone until the copy is there.
    long first = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    while (first != -1 && IsFolderItem(first))
      first = GetNextItem(first, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    if (first == -1) return;
    chosen = ChooseProgram(Widen(EntryName(first)));
    if (!chosen) return;
  }
  VaultlensFrame* frame = Frame();
  if (frame == nullptr) return;
  const wxString folder = CurrentPath();
  if (!TempFolderInUse()) DeleteTempDirectory();
  const wxString temp = frame->tempDirectory;
  MakeTempFolderLogged(temp);
  const wxString batch = watchList.NextBatchFolder(temp);
  MakeTempFolderLogged(batch);
  const ContainerFileId source = IdentifyContainer(*container).value_or(ContainerFileId{});
  if (RefuseMountFolderPaths({batch})) return;
  for (long item = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); item != -1;
       item = GetNextItem(item, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
    if (IsFolderItem(item)) continue;
    const wxString name = Widen(EntryName(item));
    wxString error;
    std::optional<WatchedFile> copy = ExtractCopy(*container, folder, name, batch, source, &error);
    if (!copy) {
      ShowError(error);
      continue;
    }
    const wxString hostPath = copy->hostPath;
    watchList.Add(std::move(*copy));
    if (!chosen && !desktop.hasDefault(hostPath)) {
      // The desktop's opener would fail on its own, out of sight: say so here instead.
      wxMessageDialog question(
          this, wxString::Format(_(L"No program is set to open \u201c%s\u201d."), name),
          _("Open With"), wxYES_NO | wxICON_QUESTION);
      question.SetExtendedMessage(_("Choose a program to open it with."));
      question.SetYesNoLabels(_(L"Open &With\u2026"), _("&Cancel"));
      if (question.ShowModal() != wxID_YES) continue;
      const std::optional<ProgramChoice> program = ChooseProgram(name);
      if (program) desktop.start(program->id, hostPath);
      continue;
    }
    if (chosen) {
      desktop.start(chosen->id, hostPath);
    } else {
      StartFileOpener(hostPath);
    }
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
    if (!container) continue;
    const std::optional<WatchedFile> copy = watchList.TakeChange(i, IdentifyContainer(*container));
    if (!copy) continue;
    const wxString question = wxString::Format(
        _("File %s has been changed since it was extracted.\n\nUpdate %s in TrueCrypt container "
          "with this file?"),
        copy->hostPath, copy->containerPath);
    // Until it is written back, the copy holds a change the container does not have. A failed
    // write-back (a full container) is not offered again until the copy changes again; leaving
    // the container asks about it once more.
    MarkUnsaved(copy->hostPath, true);
    if (wxMessageBox(question, _("Vaultlens"), wxYES_NO | wxICON_QUESTION, this) != wxYES) continue;
    if (!container || IdentifyContainer(*container) != copy->source) continue;
    if (WriteBack(*copy)) MarkUnsaved(copy->hostPath, false);
  }
}

bool VLList::HasChangedCopies() const {
  for (size_t i = 0; i < watchList.size(); ++i) {
    const int64_t now = LastWriteTime(watchList[i].hostPath);
    if (now >= 0 && (watchList[i].unsaved || now > watchList[i].modified)) return true;
  }
  return false;
}

bool VLList::ConfirmLeavingCopies() {
  if (!container) return true;
  const std::optional<ContainerFileId> source = IdentifyContainer(*container);
  for (size_t i = 0; source && i < watchList.size(); ++i) {
    if (watchList[i].source != *source) continue;
    const bool changed = watchList.TakeChange(i, source).has_value();
    const WatchedFile copy = watchList[i];
    if ((!changed && !copy.unsaved) || LastWriteTime(copy.hostPath) < 0) continue;
    MarkUnsaved(copy.hostPath, true);
    const wxString question =
        wxString::Format(_(L"\u201c%s\u201d was changed in another program. Write it back into "
                           L"the container?"),
                         copy.containerPath.AfterLast('/'));
    const int answer =
        wxMessageBox(question, _("Vaultlens"), wxYES_NO | wxCANCEL | wxICON_QUESTION, this);
    if (answer == wxCANCEL) return false;
    if (answer != wxYES) continue;
    if (!container || !WriteBack(copy)) return false;
    MarkUnsaved(copy.hostPath, false);
  }
  return true;
}

void VLList::MarkUnsaved(const wxString& hostPath, bool unsaved) {
  // Questions are modal, and the list may change while one is open: the copy is found again.
  for (size_t i = 0; i < watchList.size(); ++i) {
    if (watchList[i].hostPath == hostPath) watchList[i].unsaved = unsaved;
  }
}

bool VLList::WriteBack(const WatchedFile& copy) {
  replaceMode = ReplaceMode::YesToAll;
  // The copy goes into its own folder; the import lists the folder on screen again, which keeps
  // its selection.
  return ImportHostItems({copy.hostPath}, ParentFolder(copy.containerPath));
}
