// SPDX-License-Identifier: GPL-3.0-or-later
#include "mount/mounted_files.h"

#include <errno.h>

#include <algorithm>
#include <ctime>
#include <vector>

namespace {

// Copies in pieces of this size when a change starts.
constexpr uint64_t kCopyPiece = 1 << 20;

// The -errno a FUSE operation answers for `status`: a name the file system does not take is an
// invalid argument, a damaged structure an I/O error.
int Negative(const FsStatus& status) {
  if (status.ok()) return 0;
  if (status.code() == EILSEQ) return -EINVAL;
  if (status.code() == EUCLEAN) return -EIO;
  return -status.code();
}

}  // namespace

int MountedFiles::Lookup(const std::string& path, NodeInfo* info) {
  const FsStatus status = fs_->Stat(path, info);
  if (status.ok()) return 0;
  return status.code() == EIO ? -EIO : -ENOENT;
}

MountedNode* MountedFiles::FindNode(NodeId id) {
  for (MountedNode& node : nodes_)
    if (!node.detached && node.id == id) return &node;
  return nullptr;
}

uint64_t MountedFiles::CurrentSize(const NodeInfo& info) {
  MountedNode* node = FindNode(info.id);
  return node != nullptr && node->changing ? node->file->Size() : info.size;
}

int MountedFiles::Open(const std::string& path, bool truncate, MountedNode** node) {
  NodeInfo info;
  if (int rc = Lookup(path, &info)) return rc;
  if (info.isFolder) return -EISDIR;
  MountedNode* found = FindNode(info.id);
  if (found == nullptr) {
    found = &nodes_.emplace_back();
    found->id = info.id;
  }
  ++found->handles;
  if (truncate) {
    if (int rc = Truncate(found, path, 0)) {
      ReleaseNode(found);
      return rc;
    }
  }
  *node = found;
  return 0;
}

int MountedFiles::Create(const std::string& path, MountedNode** node) {
  std::unique_ptr<FsFile> file;
  FsStatus status = fs_->Open(
      path, kFsOpenWrite | kFsOpenCreate | kFsOpenExclusive | kFsOpenReplace, &file);
  if (status.ok()) status = file->Close();
  if (!status.ok()) return Negative(status);
  return Open(path, false, node);
}

bool MountedFiles::BypassesCache(MountedNode* node, bool writeOnly) {
  if (writeOnly && node->handles == 1) node->uncached = true;
  return node->uncached;
}

MountedHandle* MountedFiles::AddHandle(MountedNode* node) {
  return &handles_.emplace_back(MountedHandle{node, node->lateFailures, 0});
}

int MountedFiles::Release(MountedHandle* handle) {
  MountedNode* node = handle->node;
  handles_.remove_if([handle](const MountedHandle& h) { return &h == handle; });
  return ReleaseNode(node);
}

int MountedFiles::ReleaseNode(MountedNode* node) {
  if (--node->handles > 0) return 0;
  int rc = 0;
  if (node->detached) {
    if (node->changing && !node->file->Abandon().ok()) rc = -EIO;
  } else {
    rc = Commit(node);
  }
  nodes_.remove_if([node](const MountedNode& n) { return &n == node; });
  return rc;
}

int MountedFiles::EnsureReadable(MountedNode* node, const std::string& path) {
  if (node->changing || node->reading) return 0;
  if (node->detached) return -EIO;  // its contents could not be kept when it was deleted
  std::unique_ptr<FsFile> file;
  if (int rc = Negative(fs_->Open(path, kFsOpenRead, &file))) return rc;
  node->file = std::move(file);
  node->reading = true;
  return 0;
}

int MountedFiles::Read(MountedNode* node, const std::string& path, char* buffer, size_t size,
                       off_t offset) {
  if (int rc = EnsureReadable(node, path)) return rc;
  FsFile& file = *node->file;
  const uint64_t length = file.Size();
  if (offset < 0 || static_cast<uint64_t>(offset) >= length) return 0;
  size = static_cast<size_t>(std::min<uint64_t>(size, length - static_cast<uint64_t>(offset)));
  size_t n = 0;
  // A short count would tell the kernel that the file ends there.
  if (!file.Read(static_cast<uint64_t>(offset), buffer, size, &n).ok() || n != size) return -EIO;
  return static_cast<int>(n);
}

int MountedFiles::StartChange(MountedNode* node, const std::string& path, uint64_t keep) {
  if (node->changing) return 0;
  if (node->detached) return -EIO;
  std::unique_ptr<FsFile> replacing;
  if (int rc = Negative(fs_->Open(path, kFsOpenRead | kFsOpenWrite | kFsOpenReplace, &replacing)))
    return rc;
  if (keep > 0) {
    int rc = EnsureReadable(node, path);
    if (rc == 0) keep = std::min(keep, node->file->Size());
    std::vector<uint8_t> piece(static_cast<size_t>(std::min(keep, kCopyPiece)));
    for (uint64_t done = 0; rc == 0 && done < keep;) {
      const size_t n = static_cast<size_t>(std::min(kCopyPiece, keep - done));
      size_t got = 0;
      if (!node->file->Read(done, piece.data(), n, &got).ok() || got != n) {
        rc = -EIO;
      } else if (FsStatus written = replacing->Write(done, piece.data(), n); !written.ok()) {
        rc = Negative(written);
      }
      done += n;
    }
    if (rc != 0) {
      static_cast<void>(replacing->Abandon());
      return rc;
    }
  }
  if (node->file) static_cast<void>(node->file->Close());
  node->file = std::move(replacing);
  node->reading = false;
  node->changing = true;
  return 0;
}

int MountedFiles::Write(MountedNode* node, const std::string& path, const char* buffer, size_t size,
                        off_t offset, bool append) {
  uint64_t at = 0;
  if (int rc = PrepareWrite(node, path, size, offset, append, &at)) return rc;
  return WritePrepared(node, reinterpret_cast<const uint8_t*>(buffer), size, at);
}

int MountedFiles::PrepareWrite(MountedNode* node, const std::string& path, size_t size,
                               off_t offset, bool append, uint64_t* at) {
  const uint64_t largest = fs_->Traits().largestFile;
  if (!node->changing) {
    NodeInfo info;
    uint64_t keep = 0;
    if (!node->detached) {
      if (int rc = Lookup(path, &info)) return rc;
      keep = info.size;
    }
    // A write that can never fit fails before the change starts: the change's copy of the file
    // could run out of room first, and ENOSPC would hide the reason.
    const uint64_t from = append ? keep : static_cast<uint64_t>(offset);
    if (from >= largest) return size == 0 ? 0 : -EFBIG;
    if (int rc = StartChange(node, path, keep)) return rc;
  }
  uint64_t position = append ? node->file->Size() : static_cast<uint64_t>(offset);
  if (position >= largest) return size == 0 ? 0 : -EFBIG;
  *at = position;
  return 0;
}

bool MountedFiles::MayWriteLate(const MountedNode* node, uint64_t at, size_t size) const {
  const uint64_t end = at + size;
  if (end > fs_->Traits().largestFile) return false;  // the short count must be the answer
  // Usage counts clusters kept for a protected hidden volume as taken.
  const FsUsage usage = fs_->Usage();
  const uint64_t unit = usage.unitBytes != 0 ? usage.unitBytes : 1;
  const uint64_t now = node->file->Size();
  const uint64_t added = end > now ? (end + unit - 1) / unit - (now + unit - 1) / unit : 0;
  return added < usage.freeBytes / unit;
}

int MountedFiles::WritePrepared(MountedNode* node, const uint8_t* buffer, size_t size,
                                uint64_t at) {
  if (size == 0) return 0;
  FsFile& file = *node->file;
  const uint64_t before = file.Size();
  const FsStatus status = file.Write(at, buffer, size);
  if (status.ok()) return static_cast<int>(size);
  // A short write grew the file by what it wrote: the count the program gets.
  const uint64_t after = file.Size();
  if (after > before && after > at) return static_cast<int>(std::min<uint64_t>(after - at, size));
  return Negative(status);
}

void MountedFiles::WriteAnswered(MountedNode* node, const uint8_t* buffer, size_t size,
                                 uint64_t at) {
  const int rc = WritePrepared(node, buffer, size, at);
  if (rc == static_cast<int>(size)) return;
  node->lateError = rc < 0 ? rc : -EIO;
  ++node->lateFailures;
  // Bytes the program was told are written are missing: the file keeps what it had.
  if (node->changing) static_cast<void>(node->file->Abandon());
  node->file.reset();
  node->changing = false;
  node->reading = false;
}

int MountedFiles::Truncate(MountedNode* node, const std::string& path, off_t size) {
  if (size < 0) return -EINVAL;
  if (static_cast<uint64_t>(size) > fs_->Traits().largestFile) return -EFBIG;
  MountedNode single;
  if (node == nullptr) {
    NodeInfo info;
    if (int rc = Lookup(path, &info)) return rc;
    if (info.isFolder) return -EISDIR;
    node = FindNode(info.id);
    if (node == nullptr) node = &single;
  }
  if (int rc = StartChange(node, path, static_cast<uint64_t>(size))) return rc;
  if (int rc = Negative(node->file->SetSize(static_cast<uint64_t>(size)))) return rc;
  return node->handles == 0 ? Commit(node) : 0;
}

int MountedFiles::Commit(MountedNode* node) {
  if (!node->changing || node->detached) return 0;
  node->changing = false;
  const FsStatus closed = node->file->Close();
  node->file.reset();
  return Negative(closed);
}

int MountedFiles::CommitAll() {
  int rc = 0;
  for (MountedNode& node : nodes_) {
    int one = Commit(&node);
    if (rc == 0) rc = one;
  }
  return rc;
}

MountedNode* MountedFiles::PrepareDetach(const std::string& path, const NodeInfo& info) {
  MountedNode* node = FindNode(info.id);
  // Open handles keep reading the contents after the name is gone: they move to a copy in
  // storage of its own, which no entry will ever name.
  if (node != nullptr && StartChange(node, path, info.size) != 0) node->reading = false;
  return node;
}

int MountedFiles::Unlink(const std::string& path) {
  NodeInfo info;
  if (int rc = Lookup(path, &info)) return rc;
  if (info.isFolder) return -EISDIR;
  MountedNode* node = PrepareDetach(path, info);
  if (int rc = Negative(fs_->Remove(path))) return rc;
  if (node != nullptr) node->detached = true;
  return 0;
}

int MountedFiles::RemoveFolder(const std::string& path) {
  NodeInfo info;
  if (int rc = Lookup(path, &info)) return rc;
  if (!info.isFolder) return -ENOTDIR;
  return Negative(fs_->Remove(path));
}

int MountedFiles::MakeFolder(const std::string& path) { return Negative(fs_->MakeFolder(path)); }

int MountedFiles::Rename(const std::string& from, const std::string& to) {
  NodeInfo source;
  if (int rc = Lookup(from, &source)) return rc;
  MountedNode* moving = FindNode(source.id);
  // The entry moves: a pending change is committed to where it is now.
  if (moving != nullptr) {
    if (int rc = Commit(moving)) return rc;
  }
  NodeInfo target;
  int found = Lookup(to, &target);
  if (found == -EIO) return found;
  MountedNode* replaced = nullptr;
  if (found == 0 && target.id != source.id) {
    // Replacing: the target's entry switches to the source's contents in one write (the engine
    // orders the rest), so at every point the name holds its old contents or its new ones.
    if (source.isFolder && !target.isFolder) return -ENOTDIR;
    if (!source.isFolder && target.isFolder) return -EISDIR;
    replaced = target.isFolder ? nullptr : PrepareDetach(to, target);
  }
  if (int rc = Negative(fs_->Rename(from, to, RenameMode::kReplace))) return rc;
  if (replaced != nullptr) replaced->detached = true;
  NodeInfo moved;
  if (moving != nullptr && Lookup(to, &moved) == 0) moving->id = moved.id;
  return 0;
}

int MountedFiles::SetWriteTime(const std::string& path, time_t seconds) {
  NodeInfo info;
  if (int rc = Lookup(path, &info)) return rc;
  // A pending change would stamp the time of its commit over this one.
  if (MountedNode* node = FindNode(info.id)) {
    if (int rc = Commit(node)) return rc;
  }
  FsTime when;
  when.seconds = seconds;
  when.known = true;
  return Negative(fs_->SetWriteTime(path, when));
}
