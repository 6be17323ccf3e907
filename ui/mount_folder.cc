// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/mount_folder.h"

#include <unistd.h>
#include <wx/filename.h>
#include <wx/intl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "mount/folder_mount.h"
#include "platform/host_file.h"
#include "platform/host_output.h"
#include "platform/host_tree.h"
#include "platform/unique_fd.h"

wxString DefaultMountFolder(const wxString& containerPath, wxString* error) {
  std::string base;
  std::vector<std::string> parts;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    base = runtime;
    // Beside the temporary-copies folder ($XDG_RUNTIME_DIR/Vaultlens), never inside it: its
    // clean-up must never meet a live mount.
    parts = {"vaultlens-mnt"};
  } else {
    base = "/tmp";
    parts = {"vaultlens-" + std::to_string(getuid()), "mnt"};
  }
  wxString name = wxFileName(containerPath).GetName();
  if (name.empty() || name == "." || name == "..") name = "container";
  parts.push_back(name.utf8_string());

  std::string path = base;
  UniqueFd fd(OpenHostFolder(base));
  for (const std::string& part : parts) {
    if (!fd.valid()) break;
    path += "/" + part;
    fd = UniqueFd(OpenPrivateFolderAt(fd.get(), part));
  }
  if (!fd.valid()) {
    *error = wxString::Format(_("The folder %s cannot be used: %s"), wxString::FromUTF8(path),
                              wxString::FromUTF8(SystemErrorText(errno)));
    return wxString();
  }
  return wxString::FromUTF8(path);
}

bool IsInsideFolder(const wxString& hostPath, const std::string& folder) {
  const std::string path = ResolvedPath(hostPath.utf8_string());
  const std::string root = ResolvedPath(folder);
  if (path == root) return true;
  return path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
         (root.back() == '/' || path[root.size()] == '/');
}
