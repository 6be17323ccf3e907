// Opening container files with their associated programs, and writing changed copies back.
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

// The folder names leading to the entry at `path`, without the entry's own name: "/a/b/c.txt"
// gives a, b.
std::vector<std::string> ParentComponents(const std::string& path) {
  std::vector<std::string> parts = SplitContainerPath(path);
  if (!parts.empty()) parts.pop_back();
  return parts;
}

}  // namespace

void VLList::OpenSelectedFiles() {
  if (!container) return;
  VaultlensFrame* frame = Frame();
  if (frame == nullptr) return;
  const wxString folder = CurrentPath();
  if (watchList.empty()) DeleteTempDirectory();
  const wxString temp = frame->tempDirectory;
  MakeTempFolderLogged(temp);
  const wxString batch = watchList.NextBatchFolder(temp);
  MakeTempFolderLogged(batch);
  const ContainerFileId source = IdentifyContainer(*container).value_or(ContainerFileId{});

  for (long item = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); item != -1;
       item = GetNextItem(item, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
    const wxString name = Widen(EntryName(item));
    if (folderNames.count(name.utf8_string()) != 0) continue;
    wxString error;
    std::optional<WatchedFile> copy = ExtractCopy(*container, folder, name, batch, source, &error);
    if (!copy) {
      ShowError(error);
      continue;
    }
    const wxString hostPath = copy->hostPath;
    watchList.Add(std::move(*copy));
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
    if (!container) continue;
    const std::optional<WatchedFile> copy = watchList.TakeChange(i, IdentifyContainer(*container));
    if (!copy) continue;
    const wxString question = wxString::Format(
        _("File %s has been changed since it was extracted.\n\nUpdate %s in TrueCrypt container "
          "with this file?"),
        copy->hostPath, copy->containerPath);
    if (wxMessageBox(question, _("Vaultlens"), wxYES_NO | wxICON_QUESTION, this) != wxYES) continue;
    if (!container || IdentifyContainer(*container) != copy->source) continue;
    WriteBack(*copy);
  }
}

void VLList::WriteBack(const WatchedFile& copy) {
  const wxString shown = CurrentPath();
  components = ParentComponents(copy.containerPath.utf8_string());
  replaceMode = ReplaceMode::YesToAll;
  ImportHostItems({copy.hostPath});
  ShowFolder(shown);
}
