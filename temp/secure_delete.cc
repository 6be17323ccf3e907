// SPDX-License-Identifier: GPL-3.0-or-later
#include "temp/secure_delete.h"

#include <fcntl.h>
#include <wx/cmdline.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "container/container_path.h"
#include "platform/child_process.h"
#include "platform/host_file.h"
#include "platform/host_folder.h"
#include "platform/host_tree.h"
#include "platform/unique_fd.h"

namespace {

enum class EntryKind { Missing, Folder, File, Other };

// What `path` itself is; a symbolic link is Other, whatever it points at.
EntryKind KindOf(const std::string& path) {
  HostPathInfo info;
  if (!InspectHostPath(path, &info, HostLinks::kKeep)) return EntryKind::Missing;
  if (info.folder) return EntryKind::Folder;
  if (info.regularFile) return EntryKind::File;
  return EntryKind::Other;
}

// The names in `folder`, hidden ones included, without "." and "..", in the order the file
// system returns them. Read completely before anything is removed.
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  ListHostFolder(folder, names);
  return names;
}

// Removes the entry `path` of `folder` after renaming it to "~" there (its own name when a "~"
// is there already).
void RemoveUnderTilde(const std::string& folder, const std::string& path) {
  const std::string tilde = folder + "/~";
  if (RenameHostEntryNoReplace(path, tilde)) {
    RemoveHostFile(tilde);
    return;
  }
  if (path != tilde) {
    wxLogSysError(_("File '%s' couldn't be renamed '%s'"), wxString::FromUTF8(path),
                  wxString::FromUTF8(tilde));
  }
  RemoveHostFile(path);
}

// How one file of the tree is made unreadable before its name goes.
using FileEraser = std::function<void(const std::string& path)>;

void OverwriteWithZeros(const std::string& path) {
  if (KindOf(path) == EntryKind::File && !OverwriteHostFileWithZeros(path)) {
    wxLogSysError(_("Cannot overwrite the file '%s'"), wxString::FromUTF8(path));
  }
}

// Entries on another mount than the temporary folder (a container mounted there, a dead mount)
// are left with everything in them, and said so.
void ReportForeignMounts(const std::vector<std::string>& foreign) {
  for (const std::string& path : foreign) {
    wxLogError(_("'%s' lies on another file system (a folder mounted there): it was not entered "
                 "and was left as it is, with the folders above it."),
               wxString::FromUTF8(path));
  }
}

// Securely removes what `folder` holds and then `folder` itself; entries on another mount than
// `root` are left in `foreign`, and so are the folders above them. true when `folder` is gone.
bool SecureTree(const std::string& folder, const HostMountId& root,
                std::vector<std::string>& foreign, const FileEraser& erase) {
  if (KindOf(folder) == EntryKind::Folder) {
    const size_t foreignBefore = foreign.size();
    for (const std::string& name : FolderEntries(folder)) {
      const std::string path = folder + "/" + name;
      // Also a file mounted over a file: its bytes are another file's.
      if (!WalkMayEnter(path, root, HostMountOf, foreign)) continue;
      if (KindOf(path) == EntryKind::Folder) {
        SecureTree(path, root, foreign, erase);
      } else {
        // Links and other entries lose their name only: nothing is written through them.
        if (KindOf(path) == EntryKind::File) erase(path);
        RemoveUnderTilde(folder, path);
      }
    }
    if (foreign.size() != foreignBefore) return false;
  }
  // The folder loses its name before it goes; failures here are silent.
  const size_t slash = folder.find_last_of('/');
  const std::string tilde = slash == std::string::npos ? "~" : folder.substr(0, slash) + "/~";
  if (RenameHostEntryNoReplace(folder, tilde)) return RemoveHostFolder(tilde);
  return RemoveHostFolder(folder);
}

}  // namespace

void DeleteTreeNormal(const wxString& folder) {
  const std::string path = WithoutTrailingSlashes(folder.utf8_string());
  // Only a real folder is emptied; a link or a file in its place is left alone.
  if (KindOf(path) == EntryKind::Folder) {
    ReportForeignMounts(RemoveHostTree(path));
  } else {
    RemoveHostFolder(path);
  }
}

void DeleteTreeSecure(const wxString& folder) {
  const std::string path = WithoutTrailingSlashes(folder.utf8_string());
  HostMountId root;
  if (!HostMountOf(path, &root)) {
    if (errno != ENOENT) ReportForeignMounts({path});
    return;
  }
  std::vector<std::string> foreign;
  SecureTree(path, root, foreign, OverwriteWithZeros);
  ReportForeignMounts(foreign);
}

wxArrayString EraserProgramWords(const wxString& eraserCommandline) {
  if (KindOf(eraserCommandline.utf8_string()) == EntryKind::File) return {1, &eraserCommandline};
  return wxCmdLineParser::ConvertStringToArgs(eraserCommandline, wxCMD_LINE_SPLIT_UNIX);
}

wxArrayString EraserArgv(const wxString& eraserCommandline, const wxString& eraserArguments,
                         const wxString& folder) {
  wxArrayString argv = EraserProgramWords(eraserCommandline);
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

// Runs the program of `argv` (which ends in "-": shred's name for its standard output) on the
// regular file `path`, opened here without following a link and given as that output.
int RunOnFile(const std::vector<std::string>& argv, const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  HostPathInfo info;
  if (!fd.valid() || !InspectOpenFile(fd.get(), &info) || !info.regularFile) return -1;
  return RunWithOutputOn(argv, fd.get());
}

FileEraserRunner& FileRunner() {
  static FileEraserRunner runner = RunOnFile;
  return runner;
}

}  // namespace

void SetFileEraserRunner(FileEraserRunner runner) {
  FileRunner() = runner ? std::move(runner) : FileEraserRunner(RunOnFile);
}

bool ErasesEachFile(const wxString& eraserCommandline) {
  const wxArrayString words = EraserProgramWords(eraserCommandline);
  return !words.empty() && wxFileName(words[0]).GetFullName() == "shred";
}

wxArrayString FileEraserArgv(const wxString& eraserCommandline, const wxString& eraserArguments) {
  wxArrayString argv = EraserProgramWords(eraserCommandline);
  for (const wxString& word :
       wxCmdLineParser::ConvertStringToArgs(eraserArguments, wxCMD_LINE_SPLIT_UNIX)) {
    argv.Add(word);
  }
  argv.Add("-");
  return argv;
}

void EraseEachFile(const wxString& folder, const wxString& eraserCommandline,
                   const wxString& eraserArguments) {
  std::vector<std::string> argv;
  for (const wxString& word : FileEraserArgv(eraserCommandline, eraserArguments))
    argv.push_back(word.utf8_string());
  const std::string path = WithoutTrailingSlashes(folder.utf8_string());
  HostMountId root;
  if (!HostMountOf(path, &root)) {
    if (errno != ENOENT) ReportForeignMounts({path});
    return;
  }
  bool told = false;  // a program that fails, fails for every file: said once
  const FileEraser erase = [&](const std::string& file) {
    if (FileRunner()(argv, file) == 0) return;
    if (!std::exchange(told, true)) {
      wxLogError(_("'%s' could not erase '%s': the files are overwritten with zeros instead."),
                 eraserCommandline, wxString::FromUTF8(file));
    }
    // Never a plaintext copy left readable because the program failed.
    OverwriteWithZeros(file);
  };
  std::vector<std::string> foreign;
  SecureTree(path, root, foreign, erase);
  ReportForeignMounts(foreign);
}

void SetEraserLauncher(EraserLauncher launcher) {
  Launcher() = launcher ? std::move(launcher) : EraserLauncher(StartDetached);
}

long RunEraser(const wxString& folder, const wxString& eraserCommandline,
               const wxString& eraserArguments) {
  // Without a program the first argument would be taken for one; the folder stays as it is.
  if (eraserCommandline.Strip(wxString::both).empty()) {
    wxLogError(_("No Eraser program is chosen: the temporary folder '%s' was not deleted."),
               folder);
    return 0;
  }
  wxFileName full = wxFileName::DirName(folder);
  full.MakeAbsolute();
  const std::string path = WithoutTrailingSlashes(full.GetFullPath().utf8_string());
  // Eraser would walk into a folder mounted below and erase what lies there.
  if (const std::vector<std::string> foreign = ForeignMountsBelow(path); !foreign.empty()) {
    wxLogError(_("'%s' lies on another file system (a folder mounted there): Eraser was not "
                 "started on the temporary folder '%s'."),
               wxString::FromUTF8(foreign.front()), wxString::FromUTF8(path));
    return 0;
  }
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
