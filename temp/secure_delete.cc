#include "temp/secure_delete.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/cmdline.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/child_process.h"

namespace {

// Bytes of zeros written per call when a file is overwritten.
constexpr size_t kOverwriteBlock = 1 << 20;

enum class EntryKind { Missing, Folder, File, Other };

// What `path` itself is; a symbolic link is Other, whatever it points at.
EntryKind KindOf(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return EntryKind::Missing;
  if (S_ISDIR(st.st_mode)) return EntryKind::Folder;
  if (S_ISREG(st.st_mode)) return EntryKind::File;
  return EntryKind::Other;
}

// The names in `folder`, hidden ones included, without "." and "..", in the order the file
// system returns them. Read completely before anything is removed.
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const struct dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

std::string StripTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// rename() that never replaces an existing entry. false with errno (EEXIST when `to` exists).
bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: check first (a race here only loses the secure rename).
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

// Writes zeros over the whole file and syncs them to the device. false with errno.
bool Overwrite(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0;
  const std::vector<char> zeros(kOverwriteBlock, 0);
  uint64_t done = 0;
  const uint64_t length = ok ? static_cast<uint64_t>(st.st_size) : 0;
  while (ok && done < length) {
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(kOverwriteBlock, length - done));
    const ssize_t n = ::pwrite(fd, zeros.data(), chunk, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      ok = false;
      break;
    }
    done += static_cast<uint64_t>(n);
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  const int error = errno;
  ::close(fd);
  errno = error;
  return ok;
}

void SecureDeleteFile(const std::string& folder, const std::string& path) {
  if (KindOf(path) == EntryKind::File && !Overwrite(path)) {
    wxLogSysError(_("Cannot overwrite the file '%s'"), wxString::FromUTF8(path));
  }
  const std::string tilde = folder + "/~";
  if (RenameNoReplace(path, tilde)) {
    ::unlink(tilde.c_str());
    return;
  }
  if (path != tilde) {
    wxLogSysError(_("File '%s' couldn't be renamed '%s'"), wxString::FromUTF8(path),
                  wxString::FromUTF8(tilde));
  }
  ::unlink(path.c_str());
}

void NormalTree(const std::string& folder) {
  if (KindOf(folder) == EntryKind::Folder) {
    for (const std::string& name : FolderEntries(folder)) {
      const std::string path = folder + "/" + name;
      if (KindOf(path) == EntryKind::Folder) {
        NormalTree(path);
      } else {
        ::unlink(path.c_str());
      }
    }
  }
  ::rmdir(folder.c_str());
}

void SecureTree(const std::string& folder) {
  if (KindOf(folder) == EntryKind::Folder) {
    for (const std::string& name : FolderEntries(folder)) {
      const std::string path = folder + "/" + name;
      if (KindOf(path) == EntryKind::Folder) {
        SecureTree(path);
      } else {
        SecureDeleteFile(folder, path);
      }
    }
  }
  // The folder loses its name before it goes; failures here are silent.
  const size_t slash = folder.find_last_of('/');
  const std::string tilde = slash == std::string::npos ? "~" : folder.substr(0, slash) + "/~";
  if (RenameNoReplace(folder, tilde)) {
    ::rmdir(tilde.c_str());
  } else {
    ::rmdir(folder.c_str());
  }
}

}  // namespace

void DeleteTreeNormal(const wxString& folder) {
  NormalTree(StripTrailingSlashes(folder.utf8_string()));
}

void DeleteTreeSecure(const wxString& folder) {
  SecureTree(StripTrailingSlashes(folder.utf8_string()));
}

wxArrayString EraserArgv(const wxString& eraserCommandline, const wxString& eraserArguments,
                         const wxString& folder) {
  wxArrayString argv;
  if (KindOf(eraserCommandline.utf8_string()) == EntryKind::File) {
    argv.Add(eraserCommandline);
  } else {
    argv = wxCmdLineParser::ConvertStringToArgs(eraserCommandline, wxCMD_LINE_SPLIT_UNIX);
  }
  argv.Add("-folder");
  argv.Add(folder);
  argv.Add("-subfolders");
  for (const wxString& word :
       wxCmdLineParser::ConvertStringToArgs(eraserArguments, wxCMD_LINE_SPLIT_UNIX)) {
    argv.Add(word);
  }
  return argv;
}

namespace {

long StartDetached(const std::vector<std::string>& argv) {
  const pid_t pid = SpawnWithNullStdio(argv);
  ReapInBackground(pid);
  return pid;
}

EraserLauncher& Launcher() {
  static EraserLauncher launcher = StartDetached;
  return launcher;
}

}  // namespace

void SetEraserLauncher(EraserLauncher launcher) {
  Launcher() = launcher ? std::move(launcher) : EraserLauncher(StartDetached);
}

long RunEraser(const wxString& folder, const wxString& eraserCommandline,
               const wxString& eraserArguments) {
  wxFileName full = wxFileName::DirName(folder);
  full.MakeAbsolute();
  const std::string path = StripTrailingSlashes(full.GetFullPath().utf8_string());
  const wxArrayString words =
      EraserArgv(eraserCommandline, eraserArguments, wxString::FromUTF8(path));
  std::vector<std::string> argv;
  for (const wxString& word : words) argv.push_back(word.utf8_string());
  // The child outlives nothing of the window's: no event owner, no pipes that nobody reads.
  const long pid = Launcher()(argv);
  if (pid <= 0) {
    wxLogError(_("Failed to execute '%s'"), eraserCommandline);
    return 0;
  }
  return pid;
}
