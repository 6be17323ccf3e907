// SPDX-License-Identifier: GPL-3.0-or-later
#include "temp/extraction.h"

#include <wx/intl.h>
#include <wx/log.h>

#include "container/file_transfer.h"
#include "container/text_conversion.h"
#include "temp/temp_directory.h"

void MakeTempFolderLogged(const wxString& path) {
  if (!MakeTempDirectory(path)) wxLogError(_("Cannot create the folder %s."), path);
}

std::optional<WatchedFile> ExtractCopy(Container& container, const wxString& containerFolder,
                                       const wxString& name, const wxString& hostFolder,
                                       const ContainerFileId& source, wxString* error) {
  const wxString containerPath = containerFolder + name;
  // A crafted name must not lead the copy out of its folder.
  if (!IsSafeHostName(name.utf8_string())) {
    *error = wxString::Format(_("Unsafe file name in the container: %s."), containerPath);
    return std::nullopt;
  }
  const wxString hostPath = hostFolder + "/" + name;
  if (!ExportFile(container, containerPath.utf8_string(), hostPath.utf8_string())) {
    *error = container.errorText;
    return std::nullopt;
  }
  return WatchedFile{containerPath, hostPath, LastWriteTime(hostPath), source};
}

std::vector<wxString> DragOutPaths(const std::vector<wxString>& names,
                                   const wxString& tempDirectory) {
  std::vector<wxString> paths;
  for (const wxString& name : names) {
    if (IsSafeHostName(name.utf8_string())) paths.push_back(tempDirectory + "/" + name);
  }
  return paths;
}
