#include "ui/mount_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/filename.h>
#include <wx/intl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "mount/folder_mount.h"
#include "platform/host_file.h"

namespace {

// Opens the folder `name` inside the open folder `parent`, making it 0700 when missing; a link
// there, or a folder of another user, is refused. The descriptor, or -1 with errno set.
int OpenPrivateFolder(int parent, const std::string& name) {
  if (mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) return -1;
  const int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_uid != getuid()) {
    close(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}

}  // namespace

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
  int fd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (const std::string& part : parts) {
    if (fd < 0) break;
    path += "/" + part;
    const int next = OpenPrivateFolder(fd, part);
    close(fd);
    fd = next;
  }
  if (fd < 0) {
    *error = wxString::Format(_("The folder %s cannot be used: %s"), wxString::FromUTF8(path),
                              wxString::FromUTF8(SystemErrorText(errno)));
    return wxString();
  }
  close(fd);
  return wxString::FromUTF8(path);
}

bool IsInsideFolder(const wxString& hostPath, const std::string& folder) {
  const std::string path = ResolvedPath(hostPath.utf8_string());
  const std::string root = ResolvedPath(folder);
  if (path == root) return true;
  return path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
         (root.back() == '/' || path[root.size()] == '/');
}
