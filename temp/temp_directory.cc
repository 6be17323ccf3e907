#include "temp/temp_directory.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

wxString ProgramFolder() {
  char buffer[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return ".";
  std::string path(buffer, static_cast<size_t>(length));
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return wxString::FromUTF8(slash == 0 ? std::string("/") : path.substr(0, slash));
}

wxString TempDirectoryFor(const wxString& temporaryDirectory) {
  if (!temporaryDirectory.empty() && temporaryDirectory != ".") {
    return temporaryDirectory + "/Vaultlens";
  }
  if (const char* runtime = ::getenv("XDG_RUNTIME_DIR");
      runtime != nullptr && runtime[0] != '\0' && IsFolder(runtime)) {
    return wxString::FromUTF8(runtime) + "/Vaultlens";
  }
  const wxString program = ProgramFolder();
  return (program == "/" ? wxString() : program) + "/Vaultlens";
}

bool MakeTempDirectory(const wxString& path) {
  const std::string narrow = path.utf8_string();
  if (::mkdir(narrow.c_str(), 0700) == 0) return true;
  if (errno != EEXIST) return false;
  // An existing entry is used only when it is a real folder of this user (not a link someone
  // else placed there); it is made private again if its mode was widened.
  struct stat st;
  if (::lstat(narrow.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    errno = EEXIST;
    return false;
  }
  return (st.st_mode & 077) == 0 || ::chmod(narrow.c_str(), 0700) == 0;
}
