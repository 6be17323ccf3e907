// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/path_completion.h"

#include <optional>

wxString TypedFolderPart(const wxString& typed) {
  const int slash = typed.Find('/', /*fromEnd=*/true);
  wxString folder = slash == wxNOT_FOUND ? wxString("/") : typed.Left(size_t(slash) + 1);
  if (!folder.StartsWith("/")) folder.Prepend("/");
  return folder;
}

wxString CompleteFolderPath(const wxString& typed, const std::vector<std::string>& subfolders) {
  const int slash = typed.Find('/', /*fromEnd=*/true);
  const wxString part = slash == wxNOT_FOUND ? typed : typed.Mid(size_t(slash) + 1);
  const wxString lowerPart = part.Lower();
  std::optional<wxString> common;
  size_t matches = 0;
  for (const std::string& entry : subfolders) {
    if (entry == "." || entry == "..") continue;
    const wxString name = wxString::FromUTF8(entry);
    if (!name.Lower().StartsWith(lowerPart)) continue;
    ++matches;
    if (!common) {
      common = name;
      continue;
    }
    size_t same = 0;
    while (same < common->length() && same < name.length() &&
           wxString((*common)[same]).Lower() == wxString(name[same]).Lower()) {
      ++same;
    }
    common->Truncate(same);
  }
  if (!common) return typed;
  const wxString folder = TypedFolderPart(typed);
  if (matches == 1) return folder + *common + "/";
  // Several: their common start, when it says more than what was typed.
  return common->length() > part.length() ? folder + *common : typed;
}
