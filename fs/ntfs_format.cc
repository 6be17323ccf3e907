// SPDX-License-Identifier: GPL-3.0-or-later
#include "fs/ntfs_format.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "volume/sector_device.h"

// Builds an NTFS image in an in-memory file by running mkntfs as a child process, then transfers
// it to the target device. FormatNtfs checks the size, finds the program and sizes the memory
// file; CopyWritten runs only after RunMkntfs has succeeded, so a failed mkntfs leaves the device
// untouched. Parts of the memory file that were never written stay holes, which is how CopyWritten
// tells what to transfer. The helpers report failure as message text or a negative errno, and
// FormatNtfs turns either into an FsStatus.
extern char** environ;

namespace {

// Where Debian's ntfs-3g installs it; not looked up on PATH, so nothing from outside chooses
// which program formats the volume.
constexpr const char* kMkntfsPaths[] = {"/usr/sbin/mkntfs", "/sbin/mkntfs", "/usr/bin/mkntfs"};
constexpr int kChildVolumeFd = 3;
constexpr size_t kCopyBytes = 1 << 20;
constexpr size_t kMostMessageBytes = 4096;

// Owns one descriptor; copying is deleted because two owners would close the same number twice. A
// negative value means nothing is held.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

const char* FindMkntfs() {
  for (const char* path : kMkntfsPaths)
    if (access(path, X_OK) == 0) return path;
  return nullptr;
}

// Trailing newlines and spaces go first, or the last line would come out empty: "note\nbad
// label\n" gives "bad label".
std::string LastLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  const size_t cut = text.rfind('\n');
  return cut == std::string::npos ? text : text.substr(cut + 1);
}

// Runs mkntfs on the memory file; its complaint in *message when it fails.
bool RunMkntfs(const char* program, int volumeFd, uint64_t sectors, const std::string& label,
               std::string* message) {
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    *message = std::strerror(errno);
    return false;
  }
  Fd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // Standard error is set up before descriptor 3 is replaced, since the pipe's write end may
  // itself be number 3. The duplicates do not inherit close-on-exec, so they stay open in mkntfs.
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), STDERR_FILENO);
  posix_spawn_file_actions_adddup2(&actions, volumeFd, kChildVolumeFd);
  const std::string device = "/dev/fd/" + std::to_string(kChildVolumeFd);
  const std::string count = std::to_string(sectors);
  std::vector<std::string> args = {program, "-F", "-Q", "-q", "-s", "512", "-p", "0",
                                   "-H", "0", "-S", "0"};
  if (!label.empty()) {
    args.push_back("-L");
    args.push_back(label);
  }
  args.push_back(device);
  args.push_back(count);
  // These pointers reach into the strings of args, so args must not change until the spawn
  // returns.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, program, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy must close before the read loop, which would otherwise never see end of
  // file.
  writeEnd.reset();
  if (spawned != 0) {
    *message = std::strerror(spawned);
    return false;
  }
  std::string output;
  char buffer[512];
  for (ssize_t n; (n = read(readEnd.get(), buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Text past the cap is dropped but still read, so a talkative child cannot block on a full
    // pipe.
    if (output.size() < kMostMessageBytes) output.append(buffer, static_cast<size_t>(n));
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  // mkntfs's notes on a forced, non-block device come first; the reason is its last line.
  *message = LastLine(output);
  if (message->empty()) *message = "mkntfs failed";
  return false;
}

// Copies the pages mkntfs wrote, sector 0 last.
int CopyWritten(int volumeFd, uint64_t bytes, SectorDevice& device) {
  std::vector<uint8_t> buffer(kCopyBytes);
  std::vector<uint8_t> first(kSectorSize);
  off_t at = 0;
  while (static_cast<uint64_t>(at) < bytes) {
    const off_t data = lseek(volumeFd, at, SEEK_DATA);
    if (data < 0) {
      if (errno == ENXIO) break;  // only holes remain
      return -errno;
    }
    off_t hole = lseek(volumeFd, data, SEEK_HOLE);
    if (hole < 0) return -errno;
    // Each data extent is widened to whole sectors and moved in pieces of at most 1 MiB: 1,052,672
    // bytes go as 1,048,576 and then 4,096.
    for (off_t pos = data / kSectorSize * kSectorSize; pos < hole;) {
      const size_t length = static_cast<size_t>(
          std::min<off_t>(static_cast<off_t>(buffer.size()), (hole - pos + kSectorSize - 1) /
                                                                 kSectorSize * kSectorSize));
      const ssize_t got = pread(volumeFd, buffer.data(), length, pos);
      if (got != static_cast<ssize_t>(length)) return got < 0 ? -errno : -EIO;
      uint64_t sector = static_cast<uint64_t>(pos) / kSectorSize;
      uint64_t count = length / kSectorSize;
      const uint8_t* from = buffer.data();
      if (sector == 0) {
        std::memcpy(first.data(), from, kSectorSize);
        ++sector;
        --count;
        from += kSectorSize;
      }
      if (int r = device.Write(sector, count, from); r != 0) return r;
      pos += static_cast<off_t>(length);
    }
    at = hole;
  }
  // This sync makes the rest durable before the boot sector goes out, so an interruption cannot
  // leave a new boot sector in front of missing metadata.
  if (int r = device.Sync(); r != 0) return r;
  if (int r = device.Write(0, 1, first.data()); r != 0) return r;
  return device.Sync();
}

}  // namespace

FsStatus FormatNtfs(SectorDevice& device, uint64_t sectors, const std::string& label) {
  if (sectors < kSmallestNtfsSectors)
    return FsStatus(EINVAL, "An NTFS file system needs at least 2 MiB");
  const char* program = FindMkntfs();
  if (program == nullptr)
    return FsStatus(ENOTSUP, "A new NTFS file system needs mkntfs (the ntfs-3g package)");
  Fd volume(memfd_create("vaultlens-new-ntfs", MFD_CLOEXEC));
  // ftruncate only sets the length: 4096 sectors make a 2,097,152-byte file that is still one
  // hole.
  if (volume.get() < 0 || ftruncate(volume.get(), static_cast<off_t>(sectors * kSectorSize)) != 0)
    return FsStatus(EIO, std::string("Cannot make the NTFS file system: ") + std::strerror(errno));
  std::string message;
  if (!RunMkntfs(program, volume.get(), sectors, label, &message))
    return FsStatus(EIO, "mkntfs: " + message);
  if (int r = CopyWritten(volume.get(), sectors * kSectorSize, device); r != 0)
    return FsStatus(EIO, std::string("Cannot write the file system: ") + std::strerror(-r));
  return FsStatus::Ok();
}
