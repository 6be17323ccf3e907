// SPDX-License-Identifier: GPL-3.0-or-later
#include "mount/fuse_operations.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cctype>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "container/container.h"
#include "mount/folder_changes.h"
#include "mount/folder_mount.h"
#include "mount/read_ahead.h"
#include "mount/write_behind.h"
#include "platform/host_folder.h"

namespace {

// Largest read or write request, and the block size files show (which copying tools take as
// their buffer size): whole runs of clusters move in one device call, with fewer round trips
// through the kernel.
constexpr unsigned kTransferBytes = 1 << 20;

MountSession& Session() { return *static_cast<MountSession*>(fuse_get_context()->private_data); }

MountedHandle* HandleOf(const fuse_file_info* fi) {
  return fi != nullptr ? reinterpret_cast<MountedHandle*>(fi->fh) : nullptr;
}

MountedNode* NodeOf(const fuse_file_info* fi) {
  MountedHandle* handle = HandleOf(fi);
  return handle != nullptr ? handle->node : nullptr;
}

// The error of a write lost while the handle `fi` (if any) was open (MountedHandle), or 0.
int LostWrite(const fuse_file_info* fi) {
  MountedHandle* handle = HandleOf(fi);
  return handle != nullptr ? LostWriteError(*handle) : 0;
}

// A path of a file deleted while open arrives as null.
std::string PathText(const char* path) { return path != nullptr ? path : ""; }

bool Writable() { return !Session().readOnly; }

// Tells the listening front end (if any) that the folder holding `path` changed; `rc` is the
// operation's result, passed on (nothing changed when it failed).
int Noted(const char* path, int rc) {
  FolderChanges* changes = Session().changes;
  if (rc >= 0 && changes != nullptr && path != nullptr) changes->NoteParentOf(path);
  return rc;
}

// Whether committing `node` now gives its entry new contents.
bool CommitChanges(const MountedNode* node) {
  return node != nullptr && node->changing && !node->detached;
}

// Commits the node of `fi`, noting the folder of `path` when the entry got new contents.
int CommitNoted(const char* path, const fuse_file_info* fi) {
  MountedNode* node = NodeOf(fi);
  const bool changes = CommitChanges(node);
  const int rc = Session().files->Commit(node);
  return changes ? Noted(path, rc) : rc;
}

void FillStat(const NodeInfo& info, uint64_t size, struct stat* st) {
  std::memset(st, 0, sizeof *st);
  const MountSession& session = Session();
  if (info.isFolder) {
    st->st_mode = S_IFDIR | 0700;
    st->st_nlink = 2;
  } else {
    st->st_mode = S_IFREG | ((info.attributes & kFsAttrReadOnly) ? 0400 : 0600);
    st->st_nlink = 1;
    st->st_size = size;
    st->st_blocks = (static_cast<off_t>(size) + 511) / 512;
  }
  st->st_uid = session.uid;
  st->st_gid = session.gid;
  st->st_blksize = kTransferBytes;
  time_t seconds = info.writeTime.known ? static_cast<time_t>(info.writeTime.seconds) : 0;
  // The root folder has no entry to carry a time: it shows when the container last changed.
  if (!info.writeTime.known && info.id == session.files->fileSystem().Root()) {
    HostPathInfo host;
    if (InspectOpenFile(session.container->file.get(), &host)) {
      // Whole seconds, rounded down as the system keeps them (also before 1970).
      const int64_t ms = host.modifiedMs;
      seconds = static_cast<time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
    }
  }
  st->st_mtim.tv_sec = st->st_ctim.tv_sec = st->st_atim.tv_sec = seconds;
}

// The open node of a file deleted while open that `path` (the name the FUSE library keeps for
// it) or `fi` names, or null.
MountedNode* DeletedNode(const char* path, const fuse_file_info* fi) {
  if (MountedNode* node = NodeOf(fi); node != nullptr && node->detached) return node;
  if (path == nullptr) return nullptr;
  const auto found = Session().hidden.find(path);
  return found != Session().hidden.end() ? found->second : nullptr;
}

// Whether `path` names a file in the way the FUSE library names an open file it keeps after its
// delete: ".fuse_hidden" and sixteen hexadecimal digits.
bool IsHiddenName(const char* path) {
  static constexpr char kPrefix[] = ".fuse_hidden";
  constexpr size_t kPrefixLength = sizeof kPrefix - 1;
  const char* slash = std::strrchr(path, '/');
  const char* name = slash != nullptr ? slash + 1 : path;
  if (std::strncmp(name, kPrefix, kPrefixLength) != 0) return false;
  const char* digits = name + kPrefixLength;
  if (std::strlen(digits) != 16) return false;
  for (const char* c = digits; *c != '\0'; ++c)
    if (!std::isxdigit(static_cast<unsigned char>(*c))) return false;
  return true;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info* fi) {
  MountedFiles& files = *Session().files;
  // A deleted file still open answers from its node: the kernel asks for fstat without a handle.
  if (MountedNode* node = DeletedNode(path, fi)) {
    std::memset(st, 0, sizeof *st);
    st->st_mode = S_IFREG | 0600;
    st->st_nlink = 0;
    st->st_size = node->changing ? static_cast<off_t>(node->file->Size()) : 0;
    st->st_blocks = (st->st_size + 511) / 512;
    st->st_blksize = kTransferBytes;
    st->st_uid = Session().uid;
    st->st_gid = Session().gid;
    return 0;
  }
  NodeInfo info;
  const std::string text = PathText(path);
  if (int rc = files.Lookup(text, &info)) return rc;
  FillStat(info, files.CurrentSize(info), st);
  if (Session().notices != nullptr) Session().notices->Note(text);
  return 0;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t filler, off_t, fuse_file_info*,
            fuse_readdir_flags) {
  MountedFiles& files = *Session().files;
  if (path == nullptr) return -ENOENT;
  NodeInfo folder;
  if (int rc = files.Lookup(path, &folder)) return rc;
  if (!folder.isFolder) return -ENOTDIR;
  std::vector<NodeInfo> children;
  const FsStatus listed = files.fileSystem().ListNode(folder.id, &children);
  filler(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  filler(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  const std::string prefix = std::strcmp(path, "/") == 0 ? "/" : PathText(path) + "/";
  for (const NodeInfo& child : children) {
    struct stat st;
    FillStat(child, files.CurrentSize(child), &st);
    if (filler(buffer, child.name.c_str(), &st, 0, FUSE_FILL_DIR_PLUS) != 0) break;
    if (Session().notices != nullptr) Session().notices->Note(prefix + child.name);
  }
  return listed.ok() ? 0 : -EIO;
}

bool WantsWrite(int flags) { return (flags & O_ACCMODE) != O_RDONLY || (flags & O_TRUNC); }

// Gives the new handle `node` to the kernel.
void Opened(MountedNode* node, fuse_file_info* fi) {
  ++Session().openFiles;
  fi->fh = reinterpret_cast<uint64_t>(Session().files->AddHandle(node));
  fi->direct_io = Session().files->BypassesCache(node, (fi->flags & O_ACCMODE) == O_WRONLY);
}

int Open(const char* path, fuse_file_info* fi) {
  if (WantsWrite(fi->flags) && !Writable()) return -EROFS;
  MountedNode* node;
  if (int rc = Session().files->Open(PathText(path), (fi->flags & O_TRUNC) != 0, &node)) return rc;
  Opened(node, fi);
  return 0;
}

int Create(const char* path, mode_t, fuse_file_info* fi) {
  if (!Writable()) return -EROFS;
  MountedFiles& files = *Session().files;
  NodeInfo info;
  int found = files.Lookup(PathText(path), &info);
  if (found == 0 && (fi->flags & O_EXCL)) return -EEXIST;
  MountedNode* node;
  int rc = found == 0 ? files.Open(PathText(path), (fi->flags & O_TRUNC) != 0, &node)
                      : files.Create(PathText(path), &node);
  if (rc != 0) return rc;
  Opened(node, fi);
  return found == 0 ? 0 : Noted(path, 0);
}

int Read(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
  return Session().files->Read(NodeOf(fi), PathText(path), buffer, size, offset);
}

int Write(const char* path, const char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
  if (!Writable()) return -EROFS;
  if (int rc = LostWrite(fi)) return rc;
  return Session().files->Write(NodeOf(fi), PathText(path), buffer, size, offset,
                                (fi->flags & O_APPEND) != 0);
}

int Truncate(const char* path, off_t size, fuse_file_info* fi) {
  if (!Writable()) return -EROFS;
  if (int rc = LostWrite(fi)) return rc;
  return Noted(path, Session().files->Truncate(NodeOf(fi), PathText(path), size));
}

int Flush(const char* path, fuse_file_info* fi) {
  if (int rc = LostWrite(fi)) return rc;
  return CommitNoted(path, fi);
}

int Fsync(const char* path, int, fuse_file_info* fi) {
  if (int rc = LostWrite(fi)) return rc;
  return CommitNoted(path, fi);
}

int Release(const char* path, fuse_file_info* fi) {
  MountSession& session = Session();
  --session.openFiles;
  const int lost = LostWrite(fi);
  MountedNode* node = NodeOf(fi);
  const bool last = node != nullptr && node->handles == 1;
  const bool commits = last && CommitChanges(node);
  int rc = session.files->Release(HandleOf(fi));
  if (commits) rc = Noted(path, rc);
  // The node is gone with its last handle; so is any hidden name of it.
  if (last)
    std::erase_if(session.hidden, [node](const auto& entry) { return entry.second == node; });
  return lost != 0 ? lost : rc;
}

int Unlink(const char* path) {
  if (!Writable()) return -EROFS;
  // The hidden name of a deleted file, removed after the file's last release: nothing on the
  // volume names it.
  if (path != nullptr && Session().hidden.erase(path) != 0) return 0;
  return Noted(path, Session().files->Unlink(PathText(path)));
}

int RemoveFolder(const char* path) {
  return Writable() ? Noted(path, Session().files->RemoveFolder(PathText(path))) : -EROFS;
}

int MakeFolder(const char* path, mode_t) {
  return Writable() ? Noted(path, Session().files->MakeFolder(PathText(path))) : -EROFS;
}

// The FUSE library keeps a name for a file deleted while open (so that a request about it without
// a handle, such as fstat, still has a path) by renaming it to a hidden name instead of deleting
// it, and deletes the hidden name after the last release. Here that rename deletes the file's
// entry as a delete does (its handles go on with a copy of their own) and keeps the hidden name
// in the session, never on the volume. A rename of a file nobody has open through the mount is a
// rename, whatever its name.
int Hide(const char* from, const char* to) {
  MountedFiles& files = *Session().files;
  NodeInfo info;
  if (int rc = files.Lookup(PathText(from), &info)) return rc;
  MountedNode* node = files.OpenNode(info);
  if (int rc = files.Unlink(PathText(from))) return rc;
  Session().hidden[to] = node;
  return Noted(from, 0);
}

// Whether the rename `from` -> `to` is the FUSE library's hiding of an open file (see Hide).
bool IsHiding(const char* from, const char* to) {
  if (from == nullptr || to == nullptr || !IsHiddenName(to)) return false;
  NodeInfo info;
  MountedFiles& files = *Session().files;
  if (files.Lookup(from, &info) != 0 || info.isFolder) return false;
  const MountedNode* node = files.OpenNode(info);
  return node != nullptr && node->handles > 0;
}

int Rename(const char* from, const char* to, unsigned int flags) {
  if (!Writable()) return -EROFS;
  if (flags & RENAME_EXCHANGE) return -EINVAL;
  if (flags == 0 && IsHiding(from, to)) return Hide(from, to);
  if (flags & RENAME_NOREPLACE) {
    NodeInfo info;
    if (Session().files->Lookup(PathText(to), &info) == 0) return -EEXIST;
  }
  return Noted(to, Noted(from, Session().files->Rename(PathText(from), PathText(to))));
}

int SetTimes(const char* path, const struct timespec times[2], fuse_file_info*) {
  if (!Writable()) return -EROFS;
  time_t modified = times[1].tv_sec;
  if (times[1].tv_nsec == UTIME_OMIT) return 0;
  if (times[1].tv_nsec == UTIME_NOW) modified = time(nullptr);
  return Noted(path, Session().files->SetWriteTime(PathText(path), modified));
}

// FAT keeps no modes: every file shows 0600 and every folder 0700 whatever is asked, as copying
// tools expect a mode change to work.
int ChangeMode(const char*, mode_t, fuse_file_info*) { return Writable() ? 0 : -EROFS; }

int StatFs(const char*, struct statvfs* st) {
  const FsUsage usage = Session().files->fileSystem().Usage();
  std::memset(st, 0, sizeof *st);
  const uint64_t unit = usage.unitBytes != 0 ? usage.unitBytes : 1;
  st->f_bsize = st->f_frsize = unit;
  st->f_blocks = usage.totalBytes / unit;
  // Clusters kept for a protected hidden volume are free on the volume but not for us to fill.
  st->f_bfree = (usage.freeBytes + usage.keptBytes) / unit;
  st->f_bavail = usage.freeBytes / unit;
  st->f_namemax = 255;
  if (Session().readOnly) st->f_flag |= ST_RDONLY;
  return 0;
}

void* Init(fuse_conn_info* connection, fuse_config* config) {
  connection->max_write = kTransferBytes;
  connection->max_readahead = kTransferBytes;
  config->use_ino = 0;
  if (Session().notices != nullptr) {
    config->entry_timeout = kKernelCacheSeconds;
    config->attr_timeout = kKernelCacheSeconds;
  }
  config->negative_timeout = 0;
  // A deleted open file keeps a hidden name, in the session only (see Hide): no ".fuse_hidden"
  // files on the volume, the file lives on in a copy of its own (mounted_files.h).
  config->hard_remove = 0;
  config->nullpath_ok = 0;  // paths wherever the file still has one (a change needs it)
  return fuse_get_context()->private_data;
}

void Destroy(void* data) {
  MountSession& session = *static_cast<MountSession*>(data);
  EngineHold hold;
  if (session.lock != nullptr) {
    hold = EngineHold::ForLoop(session.lock);
    if (!hold) return;  // committed already
  }
  session.files->CommitAll();
}

// An operation run under the session's lock; -EIO without running once the mount is stopping.
// Only operations that change nothing may hold it for reading (EngineLock::Use).
template <auto Operation, EngineLock::Use use = EngineLock::Use::kMayChange>
struct Serialised;
template <typename... Args, int (*Operation)(Args...), EngineLock::Use use>
struct Serialised<Operation, use> {
  static int Run(Args... args) {
    EngineLock* lock = Session().lock;
    if (lock == nullptr) return Operation(args...);
    const EngineHold hold = EngineHold::ForLoop(lock, use);
    if (!hold) return -EIO;
    return Operation(args...);
  }
};

// A write answered before it is made (mount/write_behind.h) where that is safe: the checks,
// the start of the file's change and the offset are settled here, under the lock, and a write
// that may run out of room is made at once, so ENOSPC and EFBIG still come from the write that
// meets them.
int WriteBehindRequest(const char* path, const char* buffer, size_t size, off_t offset,
                       fuse_file_info* fi) {
  MountSession& session = Session();
  WriteBehind* behind = session.writeBehind;
  if (behind == nullptr || session.lock == nullptr || size == 0 || size > WriteBehind::kLargest)
    return Serialised<Write>::Run(path, buffer, size, offset, fi);
  // Bytes in the request buffer stay there until the write is made; others (should FUSE have
  // gathered them elsewhere) are copied, before the lock is taken, while the previous write may
  // still be in the making.
  const bool inRequest = session.request != nullptr && buffer >= session.request &&
                         buffer + size <= session.request + session.requestSize;
  const void* source = inRequest ? static_cast<const void*>(session.request) : behind->Spare();
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(buffer);
  if (!inRequest) bytes = static_cast<uint8_t*>(std::memcpy(behind->Spare(), buffer, size));
  EngineHold hold = EngineHold::ForLoop(session.lock);
  if (!hold) return -EIO;
  MountedFiles* files = session.files;
  MountedNode* node = NodeOf(fi);
  uint64_t at = 0;
  int rc = !Writable() ? -EROFS : LostWrite(fi);
  if (rc == 0)
    rc = files->PrepareWrite(node, PathText(path), size, offset, (fi->flags & O_APPEND) != 0, &at);
  if (rc == 0 && files->MayWriteLate(node, at, size)) {
    behind->Hand(std::move(hold), [=] { files->WriteAnswered(node, bytes, size, at); }, source);
    return static_cast<int>(size);
  }
  if (rc == 0) rc = files->WritePrepared(node, bytes, size, at);
  return rc;
}

// A read answered from the read-ahead's pieces where they hold its bytes, and read the normal
// way otherwise. A read that starts where its handle's last one ended has the next piece read
// ahead, if the lock is free for it: a read never waits for the lock only to read ahead.
int ReadRequest(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
  constexpr EngineLock::Use kReading = EngineLock::Use::kReadsOnly;
  MountSession& session = Session();
  ReadAhead* ahead = session.readAhead;
  MountedHandle* handle = HandleOf(fi);
  if (ahead == nullptr || session.lock == nullptr || handle == nullptr || offset < 0)
    return Serialised<Read, kReading>::Run(path, buffer, size, offset, fi);
  EngineLock* lock = session.lock;
  MountedNode* node = handle->node;
  const uint64_t at = static_cast<uint64_t>(offset);
  const bool inOrder = at == handle->readEnd;
  const uint64_t changes = lock->Changes();
  EngineHold hold;
  uint64_t fileSize = UINT64_MAX;  // known only to the engine
  int rc = ahead->Serve(node, changes, at, size, buffer);
  if (rc < 0) {
    hold = EngineHold::ForLoop(lock, kReading);
    if (!hold) return -EIO;
    rc = Read(path, buffer, size, offset, fi);
    fileSize = node->file ? node->file->Size() : 0;
  }
  if (rc >= 0) handle->readEnd = at + static_cast<size_t>(rc);
  if (inOrder && rc == static_cast<int>(size) && size > 0) {
    const int64_t next = ahead->NextPiece(node, changes, handle->readEnd, fileSize);
    if (next >= 0 && !hold) hold = EngineHold::TryForLoop(lock, kReading);
    if (next >= 0 && hold) {
      MountedFiles* files = session.files;
      ahead->Hand(std::move(hold), node, changes, static_cast<uint64_t>(next),
                  [files, node, path = PathText(path), next](uint8_t* to, uint32_t n) {
                    return files->Read(node, path, reinterpret_cast<char*>(to), n, next);
                  });
    }
  }
  return rc;
}

const fuse_operations kOperations = [] {
  fuse_operations ops = {};
  constexpr EngineLock::Use kReading = EngineLock::Use::kReadsOnly;
  ops.getattr = Serialised<GetAttr, kReading>::Run;
  ops.readdir = Serialised<ReadDir, kReading>::Run;
  ops.open = Serialised<Open>::Run;
  ops.create = Serialised<Create>::Run;
  ops.read = ReadRequest;
  ops.write = WriteBehindRequest;
  ops.truncate = Serialised<Truncate>::Run;
  ops.flush = Serialised<Flush>::Run;
  ops.fsync = Serialised<Fsync>::Run;
  ops.release = Serialised<Release>::Run;
  ops.unlink = Serialised<Unlink>::Run;
  ops.rmdir = Serialised<RemoveFolder>::Run;
  ops.mkdir = Serialised<MakeFolder>::Run;
  ops.rename = Serialised<Rename>::Run;
  ops.utimens = Serialised<SetTimes>::Run;
  ops.chmod = Serialised<ChangeMode>::Run;
  ops.statfs = Serialised<StatFs, kReading>::Run;
  ops.init = Init;
  ops.destroy = Destroy;
  return ops;
}();

}  // namespace

const fuse_operations* MountOperations() { return &kOperations; }
