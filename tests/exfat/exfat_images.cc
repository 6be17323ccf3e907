// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/exfat/exfat_images.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace fs = std::filesystem;

// Makes exFAT image files and lets the system's own tools write, read and check them. Work on the
// contents goes through a ToolMount, which ties a loop device and a FUSE mount to one scope: set
// up in the constructor, undone in the destructor. Fill, ReadExfatTree, Exists and WithToolMount
// each mount for a single call, so the image file is released before the caller loads or checks
// it. Failures come back as false with the tool's words in `why`.
extern char** environ;

namespace {

// Runs a program whose background part keeps its output open (the FUSE daemon): output goes to
// a file, and only the direct child is waited for.
ToolResult RunDetaching(const std::vector<std::string>& argv) {
  ToolResult result;
  std::string log = ScratchPath("vl-exfat-log");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc == 0) {
    int status = 0;
    // A signal can interrupt the wait; without the retry the child would be left unreaped and its
    // status unread.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::ifstream in(log);
  result.output.assign(std::istreambuf_iterator<char>(in), {});
  std::error_code ignored;
  fs::remove(log, ignored);
  return result;
}

// exfat-fuse mounted over a loop device on the image for the life of the object.
class ToolMount {
 public:
  // Failing half way is reported through error(), not thrown, so the destructor still runs and
  // detaches a loop device whose mount did not succeed.
  explicit ToolMount(const std::string& image) : dir_(ScratchPath("vl-exfat-mnt")) {
    fs::create_directories(dir_);
    ToolResult loop = RunTool({"losetup", "-f", "--show", image}, false);
    if (loop.status != 0) {
      error_ = "losetup: " + loop.output;
      return;
    }
    loop_ = loop.output.substr(0, loop.output.find('\n'));
    ToolResult m = RunDetaching({"/usr/sbin/mount.exfat-fuse", loop_, dir_});
    if (m.status != 0) {
      error_ = "mount.exfat-fuse: " + m.output;
      return;
    }
    mounted_ = true;
  }
  ~ToolMount() {
    // The order matters: the file system is unmounted before its loop device is detached, and the
    // folder goes last. That removal takes an empty folder and no contents, so a mount that is
    // still there is not emptied.
    if (mounted_) RunTool({"fusermount3", "-u", dir_});
    if (!loop_.empty()) RunTool({"losetup", "-d", loop_});
    // The loop device lets go of the image once exfat-fuse has exited and closed it.
    std::string backing =
        "/sys/block/" + fs::path(loop_).filename().string() + "/loop/backing_file";
    // Polls every 10 ms for up to 60 seconds. For /dev/loop0 the file watched is
    // /sys/block/loop0/loop/backing_file, which disappears when the device is detached.
    for (int i = 0; i < 6000 && !loop_.empty() && fs::exists(backing); ++i) usleep(10000);
    std::error_code ignored;
    fs::remove(dir_, ignored);
  }
  bool ok() const { return mounted_; }
  const std::string& error() const { return error_; }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_, loop_, error_;
  bool mounted_ = false;
};

}  // namespace

std::string ExfatPattern(size_t length, uint32_t seed) {
  std::string out(length, '\0');
  // The multiplication spreads small seeds apart, and the 1 keeps seed 0 from giving a state of
  // zero, which xorshift cannot leave. Seed 0 starts at 1, steps to 270369 (0x42021) and yields
  // the byte 0x21. Two lengths with one seed share their beginning, so contents that must differ
  // need different seeds.
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < length; ++i) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    out[i] = static_cast<char>(x);
  }
  return out;
}

ExfatImageFile::ExfatImageFile(uint64_t bytes, uint32_t clusterBytes, const std::string& label)
    : path_(ScratchPath("vl-exfat") + ".img") {
  std::error_code ec;
  { std::ofstream(path_, std::ios::binary); }
  fs::resize_file(path_, bytes, ec);
  if (ec) {
    error_ = "cannot size " + path_;
    return;
  }
  std::vector<std::string> argv = {"mkfs.exfat"};
  if (clusterBytes) argv.push_back("--cluster-size=" + std::to_string(clusterBytes));
  if (!label.empty()) argv.push_back("--volume-label=" + label);
  argv.push_back(path_);
  ToolResult made = RunTool(argv);
  ok_ = made.status == 0;
  if (!ok_) error_ = made.output;
}

ExfatImageFile::~ExfatImageFile() {
  std::error_code ignored;
  fs::remove(path_, ignored);
}

// The map's order puts "/folder/" before "/folder/inner.txt", so parents exist in time. Filling
// again is allowed: an existing folder is no error, a file is cut and rewritten, and nodes the
// model does not name stay.
bool ExfatImageFile::Fill(const ExfatModel& model, std::string* why) const {
  ToolMount mount(path_);
  if (!mount.ok()) {
    *why = mount.error();
    return false;
  }
  for (const auto& [path, content] : model) {
    std::string host = mount.dir() + path;
    if (!content) {
      std::error_code ec;
      fs::create_directory(host, ec);
      if (ec) {
        *why = "mkdir " + path + ": " + ec.message();
        return false;
      }
      continue;
    }
    std::ofstream out(host, std::ios::binary | std::ios::trunc);
    out.write(content->data(), static_cast<std::streamsize>(content->size()));
    // Closing flushes the last buffered bytes, so a full volume can still show up in the test of
    // the stream below.
    out.close();
    if (!out) {
      *why = "write " + path;
      return false;
    }
  }
  return true;
}

bool ExfatImageFile::Read(ExfatModel* model, std::string* why) const {
  return ReadExfatTree(path_, model, why);
}

ToolResult CheckExfat(const std::string& imagePath) {
  return RunTool({"fsck.exfat", "-n", imagePath});
}

bool ReadExfatTree(const std::string& imagePath, ExfatModel* model, std::string* why) {
  model->clear();
  ToolMount mount(imagePath);
  if (!mount.ok()) {
    *why = mount.error();
    return false;
  }
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(mount.dir(), ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // Cutting off the mount folder leaves a path that starts with "/", the form the model's keys
    // have.
    std::string rel = it->path().string().substr(mount.dir().size());
    if (it->is_directory()) {
      (*model)[rel + "/"] = std::nullopt;
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      (*model)[rel] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  // A failed step ends the iteration, so the error is looked at again here; the model then holds
  // the part read so far.
  if (ec) *why = ec.message();
  return !ec;
}

bool ExfatImageFile::Exists(const std::vector<std::string>& paths, std::vector<bool>* found,
                            std::string* why) const {
  found->clear();
  ToolMount mount(path_);
  if (!mount.ok()) {
    *why = mount.error();
    return false;
  }
  for (const std::string& p : paths) {
    std::error_code ec;
    found->push_back(fs::exists(mount.dir() + p, ec));
  }
  return true;
}

// The mount lasts until `use` has returned, so `use` must close what it opened there. When `use`
// itself returns false, `why` is left as it was.
bool ExfatImageFile::WithToolMount(const std::function<bool(const std::string& folder)>& use,
                                   std::string* why) const {
  ToolMount mount(path_);
  if (!mount.ok()) {
    *why = mount.error();
    return false;
  }
  return use(mount.dir());
}

ToolResult ExfatImageFile::Check() const { return CheckExfat(path_); }
