// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/fat_images.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "fat/boot_sector.h"
#include "fat/le_bytes.h"

extern char** environ;

namespace {

// The system folders come after PATH because formatting tools often live in sbin, which a user's
// PATH may lack. A name found nowhere is returned as given, leaving posix_spawn to report the
// failure.
std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  std::string dirs = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  dirs += ":/usr/sbin:/sbin:/usr/bin:/bin";
  std::stringstream list(dirs);
  std::string dir;
  while (std::getline(list, dir, ':')) {
    if (dir.empty()) continue;
    std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return name;
}

std::vector<std::string> ToolEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    // Inherited values are dropped before the fixed ones are added, so each of the three appears
    // once and the tools run the same under any user's locale or mtools settings.
    if (entry.rfind("LC_ALL=", 0) == 0 || entry.rfind("MTOOLS_SKIP_CHECK=", 0) == 0 ||
        entry.rfind("MTOOLSRC=", 0) == 0) {
      continue;
    }
    env.push_back(entry);
  }
  env.push_back("LC_ALL=C.UTF-8");
  env.push_back("MTOOLS_SKIP_CHECK=1");
  env.push_back("MTOOLSRC=/dev/null");
  return env;
}

// With -i, mtools addresses the image as the drive "::", so "/A/B.TXT" becomes "::/A/B.TXT".
std::string VolumePath(const std::string& fatPath) { return "::" + fatPath; }

bool WriteHostFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

ToolResult RunTool(const std::vector<std::string>& argv, bool keepStderr) {
  ToolResult result;
  int pipefd[2];
  if (pipe(pipefd) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
  if (keepStderr) {
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 2);
  } else {
    // GetFile and ListTree parse or return the output, so a warning mixed into it would corrupt
    // their result.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addclose(&actions, pipefd[0]);
  // A tool that asks a question reads end of file here instead of waiting forever.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

  std::string program = FindProgram(argv.at(0));
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env = ToolEnvironment();
  std::vector<char*> envp;
  // These pointers borrow from env, which must stay unchanged and alive until posix_spawn returns.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end must go, or the read loop would never see end of file.
  close(pipefd[1]);
  if (rc != 0) {
    close(pipefd[0]);
    return result;
  }
  char buffer[65536];
  // Reading to the end comes before waitpid: a child blocked on a full pipe would never exit.
  for (;;) {
    ssize_t n = read(pipefd[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.output.append(buffer, static_cast<size_t>(n));
  }
  close(pipefd[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Death by a signal becomes -1, which no exit code (0 to 255) can equal.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Only picks a name such as "/tmp/vl-put-4711-0" and creates nothing. The atomic counter keeps
// threads of one process apart.
std::string ScratchPath(const std::string& stem) {
  static std::atomic<unsigned> counter{0};
  const char* dir = std::getenv("TMPDIR");
  std::string base = (dir != nullptr && *dir != '\0') ? dir : "/tmp";
  // A name left behind by an earlier, killed test process with the same process number is
  // passed over: every caller creates its file as new.
  for (;;) {
    const std::string path =
        base + "/" + stem + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    struct stat st;
    bool taken = false;
    // Callers may append a suffix to the name, so it counts as free only if these variants are
    // free too.
    for (const char* suffix : {"", ".tc", ".img", ".txt"}) {
      taken = taken || lstat((path + suffix).c_str(), &st) == 0;
    }
    if (!taken) return path;
  }
}

bool SetOemName(const std::string& imagePath, const std::string& name) {
  std::string oem = name;
  // Pads with spaces or cuts to eight bytes.
  oem.resize(8, ' ');
  int fd = open(imagePath.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = pwrite(fd, oem.data(), kBootOemNameLength, kBootOemName) == kBootOemNameLength;
  // FAT32 keeps a backup boot sector, which fsck compares.
  uint8_t boot[512];
  if (ok && pread(fd, boot, 512, 0) == 512 &&
      std::memcmp(boot + kExtendedRecord32 + kExtendedFsType, "FAT32", 5) == 0) {
    unsigned backup = Load16(boot + kBootBackupSector);
    // Both 0 and 0xFFFF mean there is no backup. A backup at sector 6 starts at byte 6 * 512 =
    // 3072.
    if (backup != 0 && backup != 0xFFFF) {
      ok = pwrite(fd, oem.data(), kBootOemNameLength, off_t{backup} * 512 + kBootOemName) ==
           kBootOemNameLength;
    }
  }
  close(fd);
  return ok;
}

// A file that cannot be opened gives an empty vector, just like an empty file.
std::vector<uint8_t> LoadImage(const std::string& imagePath) {
  std::ifstream in(imagePath, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool StoreImage(const std::string& imagePath, const std::vector<uint8_t>& bytes) {
  std::ofstream out(imagePath, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

FatImageFile::FatImageFile(int fatBits, uint32_t totalSectors, uint32_t sectorsPerCluster,
                           const std::string& label)
    : path_(ScratchPath("vl-fat") + ".img") {
  int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // mkfs.fat takes the volume size from the file length. Widening to off_t comes before the
  // multiplication, since 8388608 sectors * 512 is 4 GiB and would wrap in 32 bits.
  if (fd < 0 || ftruncate(fd, off_t{totalSectors} * 512) != 0) {
    if (fd >= 0) close(fd);
    error_ = "cannot create " + path_;
    return;
  }
  close(fd);
  std::vector<std::string> argv = {"mkfs.fat", "-F", std::to_string(fatBits),          "-S",
                                   "512",      "-s", std::to_string(sectorsPerCluster)};
  if (!label.empty()) {
    argv.push_back("-n");
    argv.push_back(label);
  }
  argv.push_back(path_);
  ToolResult made = RunTool(argv);
  if (made.status != 0) {
    error_ = made.output;
    return;
  }
  ok_ = SetOemName(path_, "MSDOS5.0");
  if (!ok_) error_ = "cannot set the OEM name";
}

FatImageFile::~FatImageFile() { unlink(path_.c_str()); }

bool FatImageFile::MakeFolder(const std::string& fatPath) const {
  return RunTool({"mmd", "-i", path_, VolumePath(fatPath)}).status == 0;
}

bool FatImageFile::PutFile(const std::string& fatPath, const std::string& bytes) const {
  std::string host = ScratchPath("vl-put");
  // The -o flag replaces an existing file without asking. The host copy is removed whether or not
  // mcopy succeeds.
  bool ok = WriteHostFile(host, bytes) &&
            RunTool({"mcopy", "-o", "-i", path_, host, VolumePath(fatPath)}).status == 0;
  unlink(host.c_str());
  return ok;
}

bool FatImageFile::GetFile(const std::string& fatPath, std::string* bytes) const {
  // The target "-" sends the file to standard output. The caller's bytes are replaced even on
  // failure, so check the result first.
  ToolResult r = RunTool({"mcopy", "-n", "-i", path_, VolumePath(fatPath), "-"}, false);
  *bytes = r.output;
  return r.status == 0;
}

bool FatImageFile::ListTree(std::vector<std::string>* paths) const {
  ToolResult r = RunTool({"mdir", "-b", "-/", "-a", "-i", path_, "::/"}, false);
  if (r.status != 0) return false;
  paths->clear();
  std::stringstream lines(r.output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("::/", 0) != 0) continue;
    // Drops the "::" but keeps the slash: "::/A/B.TXT" becomes "/A/B.TXT".
    std::string path = line.substr(2);
    // mdir lists the dot entries of subfolders too; they are not part of the tree.
    if (path.size() >= 3 && (path.ends_with("/./") || path.ends_with("/../"))) continue;
    if (path.ends_with("/.") || path.ends_with("/..")) continue;
    paths->push_back(path);
  }
  // Sorting makes lists comparable whatever the order of the directory entries.
  std::sort(paths->begin(), paths->end());
  return true;
}

// With -n fsck.fat only reports and leaves the image unchanged.
ToolResult FatImageFile::Check() const { return RunTool({"fsck.fat", "-n", path_}); }

// Changes the file length alone; the boot sector still states the old size. Keeping 2048 sectors
// leaves 1 MiB.
bool FatImageFile::StoreOnly(uint32_t sectors) const {
  return ::truncate(path_.c_str(), off_t{sectors} * 512) == 0;
}
