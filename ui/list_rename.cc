// SPDX-License-Identifier: GPL-3.0-or-later
// Renaming an entry by editing its label in place.
#include <wx/textctrl.h>
#include <wx/tokenzr.h>

#include "container/file_transfer.h"
#include "ui/vl_list.h"

namespace {

// "." and ".." name a folder itself or its parent, and an empty part names nothing: renaming to
// or from them would give a folder a second entry for itself or its parent.
bool HasSpecialPart(const wxString& path) {
  const wxArrayString parts = wxStringTokenize(path, "/", wxTOKEN_RET_EMPTY_ALL);
  for (const wxString& part : parts) {
    if (part.empty() || part == "." || part == "..") return true;
  }
  return parts.empty();
}

// Whether `folder` (its subfolders and files as listed) holds an entry that the volume takes
// for `name` (letter case aside), other than the entry `self`.
bool NameTaken(const FolderSet& folders, const FileMap& files, const wxString& name,
               const wxString& self) {
  auto same = [&](const std::string& entry) {
    const wxString shown = wxString::FromUTF8(entry);
    return shown.IsSameAs(name, false) && shown != self;
  };
  for (const std::string& entry : folders)
    if (same(entry)) return true;
  for (const auto& [entry, size] : files)
    if (same(entry)) return true;
  return false;
}

}  // namespace

VLList::RenameOutcome VLList::RenameSelected(const wxString& label) {
  if (!container || label.empty() || selectedPath.empty()) return RenameOutcome::TurnedAway;
  const wxString folder = CurrentPath();
  const wxString newPath = folder + label;
  if (newPath == selectedPath) return RenameOutcome::TurnedAway;
  if (HasSpecialPart(label) || !selectedPath.StartsWith(folder) ||
      HasSpecialPart(selectedPath.Mid(folder.length()))) {
    return RenameOutcome::TurnedAway;
  }
  if (RefuseChange()) return RenameOutcome::TurnedAway;
  bool renamed = false;
  if (!ChangeUnlessFilesOpen([&] {
        renamed = RenameEntry(*container, selectedPath.utf8_string(), newPath.utf8_string());
      }))
    return RenameOutcome::TurnedAway;
  if (!renamed) {
    const wxString oldName = selectedPath.Mid(folder.length());
    // A clash needs no detail: the sentence says all there is to know.
    const bool taken = !label.Contains("/") && NameTaken(folderNames, fileSizes, label, oldName);
    if (taken) {
      ShowError(wxString::Format(_(L"\u201c%s\u201d already exists in this folder."), label));
    } else {
      ShowError(wxString::Format(_(L"\u201c%s\u201d could not be renamed to \u201c%s\u201d."),
                                 oldName, label),
                container->errorText);
    }
    RefreshFolder();
    return taken ? RenameOutcome::NameTaken : RenameOutcome::Failed;
  }
  // The renamed entry keeps its selection under the new name, unless it went to another folder.
  RefreshAfterRename(selectedPath.Mid(folder.length()).utf8_string(),
                     label.Contains("/") ? std::string() : label.utf8_string());
  return RenameOutcome::Renamed;
}

void VLList::EditAgain(const std::string& name, const wxString& typed) {
  for (long item = 0; item < GetItemCount(); ++item) {
    if (EntryName(item) != name) continue;
    selectedPath = CurrentPath() + wxString::FromUTF8(name);
    if (wxTextCtrl* editor = EditLabel(item)) {
      editor->ChangeValue(typed);
      SelectNameStem(editor, IsFolderItem(item));
    }
    return;
  }
}

void VLList::SelectNameStem(wxTextCtrl* editor, bool isFolder) {
  const wxString name = editor->GetValue();
  const int dot = name.Find('.', /*fromEnd=*/true);
  editor->SetSelection(0, isFolder || dot <= 0 ? long(name.length()) : long(dot));
}
