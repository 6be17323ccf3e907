// SPDX-License-Identifier: GPL-3.0-or-later
// Mounting an open container at a folder through FUSE: the set-up, the single-threaded loop and
// the tear-down that the command line and the window share.
//
// One writer: the mount and its front end share the container's file system (not safe for
// concurrent use), so every FUSE operation and every front-end workflow that touches
// the engine holds the mount's EngineLock for its whole run. The front end takes it
// recursively on its own thread (workflows nest through the progress dialogs' event loops);
// the loop's operations wait for it, and fail with EIO once the mount is stopping, so the front
// end can always stop the mount even while it holds the lock itself.
//
// The loop stays single-threaded; beside it one worker makes answered writes (write_behind.h),
// holding the lock the write handed to it. Copying a 256 MiB file in took about 0.21 s with
// every write made before its answer and takes about 0.15 s so, as long as `put` of the file.
// Another reads ahead of a reader (read_ahead.h) in the same way.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "container/container.h"
#include "mount/folder_changes.h"
#include "mount/fuse_operations.h"
#include "mount/kernel_notices.h"
#include "mount/mounted_files.h"
#include "mount/read_ahead.h"
#include "mount/write_behind.h"
#include "platform/unique_fd.h"

struct fuse;

class FolderMount {
 public:
  // Mounts the open `container` at `folder` (an absolute path), read-only when the container is.
  // `program` names the process in FUSE's messages. Null with *error set (the system's text
  // where there is one) when FUSE cannot start or the folder cannot be mounted.
  static std::unique_ptr<FolderMount> Mount(Container& container, const std::string& folder,
                                            const std::string& program, std::string* error);
  // Unmounts (stopping the loop's thread first, if one runs) and releases FUSE.
  ~FolderMount();
  FolderMount(const FolderMount&) = delete;
  FolderMount& operator=(const FolderMount&) = delete;

  // Serves requests on the calling thread until the folder is unmounted, the session is told
  // to exit (FUSE's signal handlers) or Stop is called; then commits every open file. false when
  // the loop failed or a commit did.
  bool Run();
  // Runs the loop on a thread of its own.
  void StartThread();
  // Ends the loop (joining its thread when StartThread started one) and commits every open
  // file. false when a commit or the loop failed. Safe to call more than once.
  bool Stop();

  // From now on `post` is called (on the loop's thread, once for a run of changes) when an
  // operation changed a folder; TakeChangedFolders then names them (mount/folder_changes.h).
  // Before Run or StartThread.
  void ReportChanges(std::function<void()> post);
  // The folders changed since the last call; empty without ReportChanges.
  std::set<std::string> TakeChangedFolders();

  // FUSE's handlers for SIGINT, SIGTERM and SIGHUP, which end Run's loop, installed where those
  // signals are at their defaults; ReleaseSignals restores what was there.
  void EndLoopOnSignals();
  void ReleaseSignals();

  const std::string& folder() const { return folder_; }
  fuse* handle() const { return fuse_; }
  bool readOnly() const { return session_.readOnly; }
  const std::shared_ptr<EngineLock>& lock() const { return lock_; }
  // Files the mount has open now; read while holding lock().
  int openFiles() const { return session_.openFiles; }
  // The same, taking lock() for the read.
  int OpenFileCount();
  // Runs `change` holding lock(), unless the mount has files open then: false, with nothing run.
  // A change to existing entries made so cannot move or remove an entry under an open file.
  bool ChangeUnlessFilesOpen(const std::function<void()>& change);
  // Waits until the mount has no file open: the kernel tells a file's last close only after
  // close() has returned to the program. Never while holding lock().
  void WaitUntilNoOpenFiles();
  // Tells the kernel to forget the attributes it holds for every path it was given (the next
  // look-up asks the mount again), for a change of the volume made outside the mount's
  // requests. The end of each of the front end's holds of lock() calls it, so every change the
  // front end makes through the container reaches the kernel before the change's call returns.
  // Never while holding lock(). The number of paths sent.
  size_t TellKernelOfOutsideChanges();

 private:
  FolderMount() = default;
  bool Serve();

  std::string folder_;
  std::shared_ptr<EngineLock> lock_;  // the container's
  std::unique_ptr<MountedFiles> files_;
  std::unique_ptr<WriteBehind> writeBehind_;  // null on a read-only mount
  std::unique_ptr<ReadAhead> readAhead_;
  std::unique_ptr<KernelNotices> notices_;
  std::unique_ptr<FolderChanges> changes_;  // null: nobody listens
  MountSession session_;
  fuse* fuse_ = nullptr;
  UniqueFd wakeRead_, wakeWrite_;  // a byte on wakeWrite_ ends the loop
  std::thread thread_;
  bool loopOk_ = true;
  bool stopped_ = false;
};

// `path` with links, "." and ".." resolved; `path` itself when it cannot be resolved.
std::string ResolvedPath(const std::string& path);
