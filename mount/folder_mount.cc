// SPDX-License-Identifier: GPL-3.0-or-later
#include "mount/folder_mount.h"

#include <fuse_lowlevel.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "container/hidden_protection.h"
#include "platform/host_file.h"
#include "platform/host_folder.h"
#include "platform/host_pipe.h"
#include "platform/secure_memory.h"

namespace {

constexpr char kSubtype[] = "vaultlens";

// A value inside a FUSE "-o" list: commas and backslashes escaped.
std::string OptionValue(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c == ',' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

}  // namespace

std::string ResolvedPath(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return path;
  std::string text = resolved;
  std::free(resolved);
  return text;
}

std::unique_ptr<FolderMount> FolderMount::Mount(Container& container, const std::string& folder,
                                                const std::string& program, std::string* error) {
  std::unique_ptr<FolderMount> mount(new FolderMount());
  mount->folder_ = folder;
  mount->lock_ = container.engineLock;
  mount->lock_->Resume();
  mount->files_ = std::make_unique<MountedFiles>(container.fileSystem.get());
  MountSession& session = mount->session_;
  session.container = &container;
  session.files = mount->files_.get();
  session.lock = mount->lock_.get();
  session.readOnly = container.readOnly;
  if (!session.readOnly) {
    mount->writeBehind_ = std::make_unique<WriteBehind>();
    session.writeBehind = mount->writeBehind_.get();
  }
  mount->readAhead_ = std::make_unique<ReadAhead>();
  session.readAhead = mount->readAhead_.get();
  FolderMount* self = mount.get();
  mount->notices_ = std::make_unique<KernelNotices>(
      [self](const std::string& path) { fuse_invalidate_path(self->fuse_, path.c_str()); },
      kKernelCacheSeconds + kKernelCacheMarginSeconds);
  session.notices = mount->notices_.get();
  session.uid = getuid();
  session.gid = getgid();
  // The system's own words for a folder that cannot be a mount point; fuse_mount only prints.
  HostPathInfo target;
  if (!InspectHostPath(folder, &target)) {
    *error = SystemErrorText(errno);
    return nullptr;
  }
  if (!target.folder) {
    *error = SystemErrorText(ENOTDIR);
    return nullptr;
  }
  if (!OpenHostPipe(&mount->wakeRead_, &mount->wakeWrite_)) {
    *error = SystemErrorText(errno);
    return nullptr;
  }

  std::string options = "fsname=" + OptionValue(ResolvedPath(container.path)) +
                        ",subtype=" + kSubtype + ",default_permissions";
  if (session.readOnly) options += ",ro";
  std::vector<std::string> words = {program, "-o", options};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  fuse_args args = FUSE_ARGS_INIT(static_cast<int>(argv.size()), argv.data());
  mount->fuse_ = fuse_new(&args, MountOperations(), sizeof(fuse_operations), &session);
  fuse_opt_free_args(&args);
  if (mount->fuse_ == nullptr) {
    *error = "FUSE could not be started.";
    return nullptr;
  }
  // fuse_mount says why on standard error only; the errno it leaves is the best there is.
  errno = 0;
  if (fuse_mount(mount->fuse_, folder.c_str()) != 0) {
    const int failure = errno;
    *error = failure != 0 ? SystemErrorText(failure) : "The folder could not be mounted.";
    fuse_destroy(mount->fuse_);
    mount->fuse_ = nullptr;
    return nullptr;
  }
  mount->lock_->SetFrontEndReleaseHook([self] { self->TellKernelOfOutsideChanges(); });
  return mount;
}

size_t FolderMount::TellKernelOfOutsideChanges() {
  return notices_ != nullptr ? notices_->SendAll() : 0;
}

FolderMount::~FolderMount() {
  static_cast<void>(Stop());
  if (fuse_ != nullptr) {
    fuse_unmount(fuse_);
    fuse_destroy(fuse_);
  }
}

void FolderMount::WaitUntilNoOpenFiles() {
  lock_->WaitUntil([this] { return session_.openFiles == 0; });
}

bool FolderMount::Serve() {
  fuse_session* session = fuse_get_session(fuse_);
  const int device = fuse_session_fd(session);
  // Requests arrive in the two buffers by turns: a write answered before it is made reads its
  // bytes from its request's buffer while the next request arrives in the other.
  fuse_buf buffers[2] = {};
  size_t filled[2] = {0, 0};  // the most bytes each buffer has held, wiped at the end
  int turn = 0;
  bool ok = true;
  // fuse_loop's own loop, with a second descriptor to wake it: a blocking read of the FUSE
  // device would not end before the next request.
  while (!fuse_session_exited(session)) {
    pollfd ready[2] = {{device, POLLIN, 0}, {wakeRead_.get(), POLLIN, 0}};
    if (poll(ready, 2, -1) < 0) {
      if (errno == EINTR) continue;  // a signal; FUSE's handlers mark the session exited
      ok = false;
      break;
    }
    if (ready[1].revents != 0) break;
    fuse_buf& buffer = buffers[turn];
    if (writeBehind_ != nullptr && buffer.mem != nullptr) writeBehind_->WaitUntilFree(buffer.mem);
    const int received = fuse_session_receive_buf(session, &buffer);
    if (received == -EINTR) continue;
    if (received <= 0) {  // 0: unmounted
      ok = received == 0;
      break;
    }
    if (!(buffer.flags & FUSE_BUF_IS_FD)) {
      filled[turn] = std::max(filled[turn], buffer.size);
      session_.request = static_cast<const char*>(buffer.mem);
      session_.requestSize = buffer.size;
    }
    fuse_session_process_buf(session, &buffer);
    session_.request = nullptr;
    session_.requestSize = 0;
    turn ^= 1;
  }
  for (int k = 0; k < 2; ++k) {
    if (buffers[k].mem == nullptr) continue;
    if (writeBehind_ != nullptr) writeBehind_->WaitUntilFree(buffers[k].mem);
    WipeMemory(buffers[k].mem, filled[k]);
    std::free(buffers[k].mem);
  }
  return ok;
}

bool FolderMount::Run() {
  loopOk_ = Serve();
  return Stop();
}

void FolderMount::StartThread() {
  thread_ = std::thread([this] { loopOk_ = Serve(); });
}

void FolderMount::EndLoopOnSignals() {
  static_cast<void>(fuse_set_signal_handlers(fuse_get_session(fuse_)));
}

void FolderMount::ReleaseSignals() { fuse_remove_signal_handlers(fuse_get_session(fuse_)); }

bool FolderMount::Stop() {
  if (stopped_) return loopOk_;
  stopped_ = true;
  // Nothing is sent once the loop stops: a notice could wait for a request never served.
  lock_->SetFrontEndReleaseHook(nullptr);
  if (notices_ != nullptr) notices_->Detach();
  lock_->Stop();
  if (thread_.joinable()) {
    const char wake = 1;
    while (write(wakeWrite_.get(), &wake, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  EngineGuard hold(lock_);
  if (files_ != nullptr && files_->CommitAll() != 0) loopOk_ = false;
  return loopOk_;
}

void FolderMount::ReportChanges(std::function<void()> post) {
  changes_ = std::make_unique<FolderChanges>(std::move(post));
  session_.changes = changes_.get();
}

std::set<std::string> FolderMount::TakeChangedFolders() {
  return changes_ ? changes_->Take() : std::set<std::string>{};
}

int FolderMount::OpenFileCount() {
  EngineGuard hold(lock_);
  return session_.openFiles;
}

bool FolderMount::ChangeUnlessFilesOpen(const std::function<void()>& change) {
  EngineGuard hold(lock_);
  if (session_.openFiles != 0) return false;
  change();
  return true;
}

