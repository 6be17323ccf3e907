// SPDX-License-Identifier: GPL-3.0-or-later
// NTFS and ext image files made and filled by the standard tools, for the adapters' tests: mke2fs
// -d copies a host tree into a new ext image; mkntfs formats an NTFS image that the ntfs-3g driver
// then fills through a FUSE mount (folders, long names, sparse and compressed files, streams).
// The referees read the images back: debugfs and e2fsck; ntfsls, ntfscat and ntfsfix.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/fat_images.h"

extern char** environ;

namespace library_images {

// Paths inside a volume and their contents; nullopt = folder ("/a/" ends in "/").
using Tree = std::map<std::string, std::optional<std::string>>;

inline bool WriteHostFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

inline std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Writes the tree under `root` (a host folder that exists), folders with mode 0755 and files
// 0644, whatever the umask; files named "*.private" 0600. Files named "*.sparse" get a hole of
// 4 MiB before their contents.
inline bool WriteTree(const std::string& root, const Tree& tree) {
  for (const auto& [path, contents] : tree) {
    const std::string host = root + path;
    std::error_code ec;
    if (!contents) {
      std::filesystem::create_directories(host, ec);
      if (ec || chmod(host.c_str(), 0755) != 0) return false;
      continue;
    }
    std::filesystem::create_directories(std::filesystem::path(host).parent_path(), ec);
    if (path.size() > 7 && path.compare(path.size() - 7, 7, ".sparse") == 0) {
      int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0) return false;
      const bool ok = pwrite(fd, contents->data(), contents->size(), 4 << 20) ==
                      static_cast<ssize_t>(contents->size());
      close(fd);
      if (!ok) return false;
    } else if (!WriteHostFile(host, *contents)) {
      return false;
    }
    const bool hidden = path.size() > 8 && path.compare(path.size() - 8, 8, ".private") == 0;
    const bool stream = path.find(':') != std::string::npos;  // a named stream has no mode
    if (!stream && chmod(host.c_str(), hidden ? 0600 : 0644) != 0) return false;
  }
  return true;
}

// The contents a tree file reads as (a sparse one starts with its hole).
inline std::string ReadsAs(const std::string& path, const std::string& contents) {
  if (path.size() > 7 && path.compare(path.size() - 7, 7, ".sparse") == 0)
    return std::string(4 << 20, '\0') + contents;
  return contents;
}

// A scratch folder removed with the object.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& stem) : path_(ScratchPath(stem)) {
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// An image file removed with the object.
class ImageFile {
 public:
  explicit ImageFile(const std::string& stem) : path_(ScratchPath(stem) + ".img") {}
  ~ImageFile() { unlink(path_.c_str()); }
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;
  const std::string& path() const { return path_; }
  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }

 protected:
  bool Fail(const std::string& words) {
    error_ = words;
    ok_ = false;
    return false;
  }
  std::string path_;
  std::string error_;
  bool ok_ = false;
};

// mke2fs -t <type> -d <tree> with extra options, 512-byte-sector multiple sizes.
class ExtImage : public ImageFile {
 public:
  ExtImage(const std::string& type, const std::vector<std::string>& options, uint64_t bytes,
           const Tree& tree)
      : ImageFile("vl-ext") {
    ScratchFolder source("vl-ext-tree");
    if (!WriteTree(source.path(), tree)) {
      Fail("cannot write the host tree");
      return;
    }
    std::vector<std::string> argv = {"mke2fs", "-q", "-F", "-t", type, "-d", source.path(),
                                     "-E", "root_owner=0:0"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(path_);
    argv.push_back(std::to_string(bytes / 1024) + "k");
    ToolResult made = RunTool(argv);
    if (made.status != 0) {
      Fail("mke2fs: " + made.output);
      return;
    }
    ok_ = true;
  }

  // e2fsck -fn: status 0 when the volume is clean.
  ToolResult Check() const { return RunTool({"e2fsck", "-fn", path_}); }
  // debugfs -R "<request>" (read-only), standard output only.
  ToolResult Debugfs(const std::string& request) const {
    return RunTool({"debugfs", "-R", request, path_}, false);
  }
  // A file's contents as debugfs dumps them.
  bool Cat(const std::string& path, std::string* bytes) const {
    ScratchFolder out("vl-ext-cat");
    const std::string host = out.path() + "/f";
    // -n: contents are read even where a kill left a checksum to correct (e2fsck judges those).
    ToolResult r = RunTool({"debugfs", "-n", "-R", "dump \"" + path + "\" " + host, path_});
    if (r.status != 0 || !std::filesystem::exists(host)) return false;
    *bytes = ReadHostFile(host);
    return true;
  }
};

// Waits for every child left to this process (a daemon that a tool started): the process is made
// the reaper of its orphaned descendants first (see AdoptOrphans), so the daemon's exit is seen.
inline void AdoptOrphans() { prctl(PR_SET_CHILD_SUBREAPER, 1); }
inline int WaitForOrphans() {
  int last = 0, status = 0;
  while (waitpid(-1, &status, 0) > 0) last = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return last;
}

// Runs a program with its standard streams on /dev/null and waits for it; its exit status, or -1.
inline int RunQuietly(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {0, 1, 2}) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  pid_t pid = -1;
  const bool started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (!started) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An NTFS image formatted by mkntfs (512-byte sectors, 4 KiB clusters) and filled with `tree`
// by the ntfs-3g driver. Folders named "*.packed" are marked compressed before their files are
// written (so those files are stored compressed); files "*.sparse" get a 4 MiB hole; a file
// "x:stream" in the tree becomes the stream "stream" of the file x.
class NtfsImage : public ImageFile {
 public:
  NtfsImage(uint64_t bytes, const Tree& tree, const std::string& label = "Vaultlens")
      : ImageFile("vl-ntfs") {
    {
      int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd < 0 || ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
        if (fd >= 0) close(fd);
        Fail("cannot create " + path_);
        return;
      }
      close(fd);
    }
    ToolResult made =
        RunTool({"mkntfs", "-q", "-F", "-f", "-s", "512", "-c", "4096", "-L", label, path_});
    if (made.status != 0) {
      Fail("mkntfs: " + made.output);
      return;
    }
    if (!tree.empty() && !Fill(tree)) return;
    ok_ = true;
  }

  // ntfsfix -n: status 0 when the volume is consistent (it changes nothing).
  ToolResult Check() const { return RunTool({"ntfsfix", "-n", path_}); }
  // ntfsls of one folder: the names in it, one a line, without "." and "..".
  bool List(const std::string& folder, std::vector<std::string>* names) const {
    ToolResult r = RunTool({"ntfsls", "-f", "-p", folder, path_}, false);
    if (r.status != 0) return false;
    names->clear();
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
      if (!line.empty() && line != "." && line != "..") names->push_back(line);
    }
    return true;
  }
  // A file's unnamed stream (or the named `stream`) as ntfscat reads it.
  bool Cat(const std::string& path, std::string* bytes, const std::string& stream = "") const {
    std::vector<std::string> argv = {"ntfscat", "-f"};
    if (!stream.empty()) {
      argv.insert(argv.end(), {"-a", "0x80", "-n", stream});
    }
    argv.push_back(path_);
    argv.push_back(path);
    ToolResult r = RunTool(argv, false);
    if (r.status != 0) return false;
    *bytes = r.output;
    return true;
  }

 private:
  bool Fill(const Tree& tree) {
    ScratchFolder mount("vl-ntfs-mnt");
    // The driver returns once the mount stands and leaves a daemon serving it; that daemon, made
    // our child, writes the image out and ends after the unmount.
    AdoptOrphans();
    // Its output goes to /dev/null: the daemon would hold a pipe open until it ends.
    if (RunQuietly({"ntfs-3g", "-o", "compression,streams_interface=windows", path_,
                    mount.path()}) != 0)
      return Fail("ntfs-3g did not mount the image");
    bool written = true;
    std::string failed;
    for (const auto& [path, contents] : tree) {
      if (!written && failed.empty()) failed = path;
      const std::string host = mount.path() + path;
      std::error_code ec;
      if (!contents) {
        std::filesystem::create_directory(host, ec);
        if (path.size() > 8 && path.compare(path.size() - 8, 8, ".packed/") == 0) {
          const unsigned char compressed[4] = {0, 0, 0x08, 0};  // FILE_ATTR_COMPRESSED, big-endian
          written = written && setxattr(host.substr(0, host.size() - 1).c_str(),
                                        "system.ntfs_attrib_be", compressed, 4, 0) == 0;
        }
        written = written && !ec;
        continue;
      }
      written = written && WriteTree(mount.path(), Tree{{path, contents}});
    }
    ToolResult unmounted = RunTool({"fusermount", "-u", mount.path()});
    if (unmounted.status != 0) RunTool({"umount", mount.path()});
    const int status = WaitForOrphans();
    if (!written) return Fail("cannot fill the image through ntfs-3g, before " + failed);
    if (status != 0) return Fail("ntfs-3g ended with status " + std::to_string(status));
    return true;
  }
};

}  // namespace library_images
