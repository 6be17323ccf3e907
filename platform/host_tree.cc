// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host_tree.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

int OpenPrivateFolderAt(int parent, const std::string& name) {
  if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) return -1;
  UniqueFd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return -1;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || st.st_uid != ::getuid()) {
    fd.reset();
    errno = EPERM;
    return -1;
  }
  return fd.release();
}

bool RemoveHostFolder(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

bool HostMountOf(const std::string& path, HostMountId* mount) {
  // The device and the mount come from the kernel's own records; with the cached attributes
  // taken as they are, a FUSE mount point is told apart without a request to its server, which
  // may be this very process, or hung.
  struct statx stx;
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC,
              STATX_MNT_ID, &stx) != 0) {
    return false;
  }
  mount->device = makedev(stx.stx_dev_major, stx.stx_dev_minor);
  mount->mount = (stx.stx_mask & STATX_MNT_ID) != 0 ? stx.stx_mnt_id : 0;
  return true;
}

bool WalkMayEnter(const std::string& path, const HostMountId& root, const HostMountProbe& probe,
                  std::vector<std::string>& foreign) {
  HostMountId mount;
  if (!probe(path, &mount)) {
    if (errno != ENOENT) foreign.push_back(path);
    return false;
  }
  if (mount != root) {
    foreign.push_back(path);
    return false;
  }
  return true;
}

namespace {

// Removes `path` (known to be on the mount `root`) and what it holds; true when it is gone.
bool RemoveBelow(const std::string& path, const HostMountId& root, const HostMountProbe& probe,
                 std::vector<std::string>& foreign) {
  HostPathInfo info;
  if (!InspectHostPath(path, &info, HostLinks::kKeep)) return false;
  if (!info.folder) return ::unlink(path.c_str()) == 0;
  // Read completely before anything is removed.
  std::vector<std::string> names;
  ListHostFolder(path, names);
  const size_t foreignBefore = foreign.size();
  for (const std::string& name : names) {
    const std::string entry = path + "/" + name;
    if (WalkMayEnter(entry, root, probe, foreign)) RemoveBelow(entry, root, probe, foreign);
  }
  // A folder holding a mount point stays, with its name.
  if (foreign.size() != foreignBefore) return false;
  return ::rmdir(path.c_str()) == 0;
}

void FindForeign(const std::string& path, const HostMountId& root, const HostMountProbe& probe,
                 std::vector<std::string>& foreign) {
  HostPathInfo info;
  if (!InspectHostPath(path, &info, HostLinks::kKeep) || !info.folder) return;
  std::vector<std::string> names;
  ListHostFolder(path, names);
  for (const std::string& name : names) {
    const std::string entry = path + "/" + name;
    if (WalkMayEnter(entry, root, probe, foreign)) FindForeign(entry, root, probe, foreign);
  }
}

}  // namespace

std::vector<std::string> ForeignMountsBelow(const std::string& path, const HostMountProbe& probe) {
  std::vector<std::string> foreign;
  HostMountId root;
  if (probe(path, &root)) {
    FindForeign(path, root, probe, foreign);
  } else if (errno != ENOENT) {
    foreign.push_back(path);
  }
  return foreign;
}

std::vector<std::string> RemoveHostTree(const std::string& path, const HostMountProbe& probe) {
  std::vector<std::string> foreign;
  HostMountId root;
  if (probe(path, &root)) {
    RemoveBelow(path, root, probe, foreign);
  } else if (errno != ENOENT) {
    foreign.push_back(path);
  }
  return foreign;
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
