// SPDX-License-Identifier: GPL-3.0-or-later
// The files a FUSE mount has open, over the file-system seam, and the path operations that must
// know about them.
//
// Every file the mount has open is one node, shared by all its handles and found by its node
// identity. A node reads through a read handle until it is first changed. The first
// write or size change opens a replacing handle (kFsOpenReplace: new storage), copies the
// old contents into it and applies the change there; reads are served from it from then on.
// Commit (flush, fsync, the last release) switches the entry to the new clusters in one write of
// its folder sector and frees the old ones. So an interruption at any point leaves each file with
// its old contents or its new ones, and no cluster with two owners. The price: the first change
// after each commit copies the whole file once.
//
// A write may be made after the program has had its answer (mount/write_behind.h). When
// such a write fails, the change it belonged to is dropped (the file keeps its committed
// contents) and the failure is counted on the node with its error, for the handles that were
// open then to report (mount/fuse_operations.cc), as a kernel file system reports a failed
// write-back at fsync and close. Only writes that surely have room are made late, so a full
// volume still fails the very write with ENOSPC.
//
// Results are 0 or a byte count, or a negative errno.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "fs/file_system.h"

struct MountedNode {
  NodeId id;              // the file's node identity; updated by Rename
  int handles = 0;        // open handles of the mount on this file
  bool reading = false;   // `file` is a read handle
  bool changing = false;  // `file` is a replacing handle with uncommitted contents
  bool detached =
      false;  // deleted while open: `file` (if any) is a private copy, dropped at the end
  // Handles opened from now on bypass the kernel's page cache (see MountedFiles::BypassesCache).
  bool uncached = false;
  // Writes that failed after they were answered, and the -errno of the last one.
  unsigned lateFailures = 0;
  int lateError = 0;
  std::unique_ptr<FsFile> file;
};

// One open of a file through the mount: the kernel's file handle.
struct MountedHandle {
  MountedNode* node = nullptr;
  unsigned lateFailuresAtOpen = 0;  // node->lateFailures when the handle was opened
  uint64_t readEnd = 0;             // where the handle's last read ended
};

// The error of a write that failed after its answer while `handle` was open, or 0. Such a handle
// fails every write, truncation, flush and fsync from then on: bytes it was told it wrote are
// lost, and its program must not take a later success, above all that of close, for a sign that
// the file holds them. Handles opened after the failure know nothing of it.
inline int LostWriteError(const MountedHandle& handle) {
  return handle.node->lateFailures != handle.lateFailuresAtOpen ? handle.node->lateError : 0;
}

class MountedFiles {
 public:
  explicit MountedFiles(FileSystem* fileSystem) : fs_(fileSystem) {}
  ~MountedFiles() { CommitAll(); }
  MountedFiles(const MountedFiles&) = delete;
  MountedFiles& operator=(const MountedFiles&) = delete;

  // The node `path` names: 0, -ENOENT, -EIO.
  int Lookup(const std::string& path, NodeInfo* info);
  // The open node of this file, or null.
  MountedNode* OpenNode(const NodeInfo& info) { return FindNode(info.id); }
  // The size of this file, as its open node (if any) has it.
  uint64_t CurrentSize(const NodeInfo& info);
  FileSystem& fileSystem() { return *fs_; }
  // A new handle on the file `path`; with `truncate`, its size is set to 0 (as a change).
  int Open(const std::string& path, bool truncate, MountedNode** node);
  // Makes an empty file (-EEXIST when `path` exists) and opens it.
  int Create(const std::string& path, MountedNode** node);
  // Whether the handle just opened on `node` should bypass the kernel's page cache. A write-only
  // handle that is the file's only one does: its bytes then come straight from the writer's
  // buffer, one copy fewer. As long as the node lives, every later handle bypasses the cache
  // too, so that no cached page can miss a write made around the cache.
  bool BypassesCache(MountedNode* node, bool writeOnly);
  // The kernel's handle for a handle just opened on `node` (Open, Create); it lives until Release.
  MountedHandle* AddHandle(MountedNode* node);
  // Ends a handle; the last one of its file commits (or, for a deleted file, drops the copy).
  int Release(MountedHandle* handle);
  // Bytes read, fewer than `size` only at the end of the file; -EIO when the device fails.
  int Read(MountedNode* node, const std::string& path, char* buffer, size_t size, off_t offset);
  // Writes at `offset` (at the end with `append`). Bytes written, or -ENOSPC, -EFBIG, -EIO.
  int Write(MountedNode* node, const std::string& path, const char* buffer, size_t size,
            off_t offset, bool append);
  // Write in steps. PrepareWrite starts the node's change and settles the offset in *at: 0, or
  // -EFBIG, -EIO, -ENOSPC.
  int PrepareWrite(MountedNode* node, const std::string& path, size_t size, off_t offset,
                   bool append, uint64_t* at);
  // Whether a write of `size` bytes at `at` can be made after its answer: it stays below the
  // size limit, and the clusters it may add are surely free (clusters kept for a protected
  // hidden volume count as taken).
  bool MayWriteLate(const MountedNode* node, uint64_t at, size_t size) const;
  // Writes at `at` on a node PrepareWrite got ready. Bytes written, or -errno.
  int WritePrepared(MountedNode* node, const uint8_t* buffer, size_t size, uint64_t at);
  // The same for a write whose full count was answered already: anything short of it drops the
  // node's change and is counted on the node (lateFailures, lateError).
  void WriteAnswered(MountedNode* node, const uint8_t* buffer, size_t size, uint64_t at);
  // Sets the size of `node` (null: of the file `path`, committed at once).
  int Truncate(MountedNode* node, const std::string& path, off_t size);
  // Makes the node's changes durable. 0 when there was nothing to commit.
  int Commit(MountedNode* node);
  int CommitAll();
  int Unlink(const std::string& path);
  int RemoveFolder(const std::string& path);
  int MakeFolder(const std::string& path);
  // Renames; an existing target (a file, or an empty folder for a folder) is replaced.
  int Rename(const std::string& from, const std::string& to);
  int SetWriteTime(const std::string& path, time_t seconds);

 private:
  // Ends a handle on `node`; see Release.
  int ReleaseNode(MountedNode* node);
  MountedNode* FindNode(NodeId id);
  // Opens the node's replacing handle holding the first `keep` bytes of its contents.
  int StartChange(MountedNode* node, const std::string& path, uint64_t keep);
  int EnsureReadable(MountedNode* node, const std::string& path);
  // Gets the open node (if any) of the file `path` ready for the file's deletion: it moves to a
  // private copy, or, without room for one, its reads fail from then on. The node, or null.
  MountedNode* PrepareDetach(const std::string& path, const NodeInfo& info);

  FileSystem* fs_;
  std::list<MountedNode> nodes_;
  std::list<MountedHandle> handles_;
};
