// SPDX-License-Identifier: GPL-3.0-or-later
#include "temp/temp_directory.h"

#include <stdlib.h>

#include "platform/host_folder.h"
#include "platform/host_tree.h"

wxString ProgramFolder() { return wxString::FromUTF8(ProgramFolderPath()); }

wxString TempDirectoryFor(const wxString& temporaryDirectory) {
  if (!temporaryDirectory.empty() && temporaryDirectory != ".") {
    return temporaryDirectory + "/Vaultlens";
  }
  if (const char* runtime = ::getenv("XDG_RUNTIME_DIR");
      runtime != nullptr && runtime[0] != '\0' && IsHostFolder(runtime)) {
    return wxString::FromUTF8(runtime) + "/Vaultlens";
  }
  // Never beside the program, where other users may look or the disk keeps the copies: a
  // private folder of this process under the system's temporary folder.
  const std::string own = ProcessPrivateFolder();
  if (own.empty()) return wxString();
  return wxString::FromUTF8(own) + "/Vaultlens";
}

bool MakeTempDirectory(const wxString& path) { return CreatePrivateFolder(path.utf8_string()); }
