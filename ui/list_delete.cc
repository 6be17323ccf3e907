// SPDX-License-Identifier: GPL-3.0-or-later
// Deletion of the selected files and folder trees.
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/numformatter.h>

#include "container/container_path.h"
#include "container/text_conversion.h"
#include "container/transfer_workflows.h"
#include "ui/vl_list.h"

namespace {

wxString Count(long number) {
  return wxNumberFormatter::ToString(number, wxNumberFormatter::Style_WithThousandsSep);
}

// The question that names what goes: one file, one folder with its file count, or the counts
// of several items.
wxString DeleteQuestion(Container& container, const std::vector<ContainerItem>& items) {
  long folders = 0, folderFiles = 0;
  for (const ContainerItem& item : items) {
    if (!item.isFolder) continue;
    ++folders;
    folderFiles += CountContainerFiles(container, AsFolderPath(item.path));
  }
  if (items.size() == 1) {
    const wxString name = Widen(LastPathComponent(items[0].path));
    if (!items[0].isFolder) return wxString::Format(_(L"Delete \u201c%s\u201d?"), name);
    if (folderFiles == 0) return wxString::Format(_(L"Delete the folder \u201c%s\u201d?"), name);
    return wxString::Format(wxPLURAL(L"Delete the folder \u201c%s\u201d with %s file?",
                                     L"Delete the folder \u201c%s\u201d with %s files?", folderFiles),
                            name, Count(folderFiles));
  }
  const long total = long(items.size());
  if (folders == 0) return wxString::Format(_("Delete %s files?"), Count(total));
  return wxString::Format(wxPLURAL("Delete %s items, including %s folder",
                                   "Delete %s items, including %s folders", folders),
                          Count(total), Count(folders)) +
         wxString::Format(wxPLURAL(" with %s file?", " with %s files?", folderFiles),
                          Count(folderFiles));
}

}  // namespace

void VLList::DeleteSelection() {
  if (!container || RefuseChange()) return;
  std::vector<ContainerItem> items;
  for (const ContainerItem& item : SelectedItems()) {
    const std::string name = LastPathComponent(item.path);
    if (name != "." && name != "..") items.push_back(item);
  }
  if (items.empty()) return;  // nothing that could go
  const wxString asked = DeleteQuestion(*container, items);
  wxMessageDialog question(this, asked, _("Delete"), wxYES_NO | wxNO_DEFAULT | wxICON_WARNING);
  question.SetExtendedMessage(_("This cannot be undone."));
  question.SetYesNoLabels(_("&Delete"), _("&Cancel"));
  if (question.ShowModal() != wxID_YES || !container) return;
  if (!ChangeUnlessFilesOpen([&] {
        DeleteItems(*container, items, WindowCallbacks(TransferKind::Delete));
        EndProgress();
      }))
    return;
  RefreshFolder();
  RefreshUsage();
}

void VLList::DeleteFolderTree(const wxString& folder) {
  if (!container) return;
  TransferCallbacks callbacks = WindowCallbacks(TransferKind::Delete);
  // Inside a running delete the tree's files count on in its dialog.
  const bool nested = progressDialog != nullptr;
  if (nested) callbacks.start = nullptr;
  DeleteItems(*container, {{folder.utf8_string(), true}}, callbacks);
  if (!nested) EndProgress();
}
