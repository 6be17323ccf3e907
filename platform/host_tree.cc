#include "platform/host_tree.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/host_folder.h"
#include "platform/unique_fd.h"

namespace {

// Bytes of zeros written per call when a file is overwritten.
constexpr size_t kOverwriteBlock = 1 << 20;

}  // namespace

bool CreatePrivateFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0) return true;
  if (errno != EEXIST) return false;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    errno = EEXIST;
    return false;
  }
  return (st.st_mode & 077) == 0 || ::chmod(path.c_str(), 0700) == 0;
}

bool RemoveHostFolder(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

void RemoveHostTree(const std::string& path) {
  HostPathInfo info;
  if (!InspectHostPath(path, &info, HostLinks::kKeep)) return;
  if (!info.folder) {
    ::unlink(path.c_str());
    return;
  }
  // Read completely before anything is removed.
  std::vector<std::string> names;
  ListHostFolder(path, names);
  for (const std::string& name : names) RemoveHostTree(path + "/" + name);
  ::rmdir(path.c_str());
}

bool RenameHostEntryNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: check first (a race here only loses the no-replace promise
  // between the check and the rename).
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool OverwriteHostFileWithZeros(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) return false;
  HostPathInfo info;
  if (!InspectOpenFile(fd.get(), &info)) return false;
  const std::vector<char> zeros(kOverwriteBlock, 0);
  uint64_t done = 0;
  while (done < info.size) {
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(kOverwriteBlock, info.size - done));
    const ssize_t n = ::pwrite(fd.get(), zeros.data(), chunk, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<uint64_t>(n);
  }
  return ::fsync(fd.get()) == 0;
}

std::string ProgramFolderPath() {
  char buffer[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return ".";
  const std::string path(buffer, static_cast<size_t>(length));
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

namespace {

// The folder of ProcessPrivateFolder; removed at exit when nothing was left in it.
struct PrivateFolder {
  std::string path;
  PrivateFolder() {
    const char* base = ::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] == '/' ? base : "/tmp");
    pattern += "/vaultlens-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path = pattern;  // mkdtemp makes it 0700
  }
  ~PrivateFolder() {
    if (!path.empty()) ::rmdir(path.c_str());
  }
};

}  // namespace

std::string ProcessPrivateFolder() {
  static PrivateFolder folder;
  return folder.path;
}
