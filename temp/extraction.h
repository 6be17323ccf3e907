// SPDX-License-Identifier: GPL-3.0-or-later
// Plaintext copies of container files for other programs: the copies opened with their
// programs and the files dragged out. A copy only ever lands inside the temporary folder: names
// that cannot be host file names are refused, never turned into paths.
#pragma once
#include <wx/string.h>

#include <optional>
#include <vector>

#include "container/container.h"
#include "temp/watched_file.h"

// Makes one folder of the temporary tree, private to the user (MakeTempDirectory). A failure
// goes to the toolkit's log as "Cannot create the folder %s."; the exports into it then fail
// with their own messages.
void MakeTempFolderLogged(const wxString& path);

// Exports the container file `containerFolder` + `name` (the folder ends with "/") to
// `hostFolder` + "/" + `name` and returns the copy, watched from now on: its last-write time
// and the container `source` it came from. A name that cannot be a host file name gives
// "Unsafe file name in the container: %s." and writes nothing; a failed export gives the
// container's message. Either way nothing is returned and `error` holds the message.
std::optional<WatchedFile> ExtractCopy(Container& container, const wxString& containerFolder,
                                       const wxString& name, const wxString& hostFolder,
                                       const ContainerFileId& source, wxString* error);

// The host paths a drag of `names` offers: `tempDirectory` + "/" + name, in the given order.
// Names that cannot be host file names are left out.
std::vector<wxString> DragOutPaths(const std::vector<wxString>& names,
                                   const wxString& tempDirectory);
