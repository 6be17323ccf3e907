// SPDX-License-Identifier: GPL-3.0-or-later
#include "mount/mounted_files.h"

#include <errno.h>

#include <algorithm>
#include <ctime>
#include <vector>

#include "fat/dos_time.h"
#include "fat/path_ops.h"

namespace {

// Copies in pieces of this size when a change starts.
constexpr uint32_t kCopyPiece = 1 << 20;

bool SamePos(const DirPos& a, const DirPos& b) {
  return a.cluster == b.cluster && a.sector == b.sector && a.slot == b.slot;
}


}  // namespace

int ErrnoForFatError(FatError error) {
  switch (error) {
    case kFatNotEmpty:
      return ENOTEMPTY;
    case kFatNotFound:
      return ENOENT;
    case kFatExists:
      return EEXIST;
    case kFatNotFolder:
      return ENOTDIR;
    case kFatIsFolder:
      return EISDIR;
    case kFatBadPath:
    case kFatBadName:
      return EINVAL;
    case kFatTooLarge:
      return EFBIG;
    case kFatNoSpace:
      return ENOSPC;
    case kFatReadOnly:
      return EACCES;
    case kFatCrossPartition:
      return EXDEV;
    default:
      return EIO;
  }
}

int MountedFiles::Lookup(const std::string& path, FatDirEntry* entry) {
  if (LookupPath(partition_, entry, path.c_str())) return 0;
  return entry->readFailed ? -EIO : -ENOENT;
}

MountedNode* MountedFiles::FindNode(const DirPos& pos) {
  for (MountedNode& node : nodes_)
    if (!node.detached && SamePos(node.shortPos, pos)) return &node;
  return nullptr;
}

uint32_t MountedFiles::CurrentSize(const FatDirEntry& entry) {
  MountedNode* node = FindNode(entry.shortPos);
  return node != nullptr && node->changing ? node->file.size : EntrySize(&entry);
}

int MountedFiles::Open(const std::string& path, bool truncate, MountedNode** node) {
  FatDirEntry entry;
  if (int rc = Lookup(path, &entry)) return rc;
  if (IsFolder(entry)) return -EISDIR;
  MountedNode* found = FindNode(entry.shortPos);
  if (found == nullptr) {
    found = &nodes_.emplace_back();
    found->shortPos = entry.shortPos;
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
  FatError error = 0;
  FatFile file;
  if (FatOpen(error, &file, path.c_str(), OpenWrite | OpenCreate | OpenExclusive | OpenReplace) !=
          0 ||
      FatClose(error, &file) != 0)
    return -ErrnoForFatError(error);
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
    FatError error = 0;
    if (node->changing && FatAbandon(error, &node->file) != 0) rc = -EIO;
  } else {
    rc = Commit(node);
  }
  nodes_.remove_if([node](const MountedNode& n) { return &n == node; });
  return rc;
}

int MountedFiles::EnsureReadable(MountedNode* node, const std::string& path) {
  if (node->changing || node->reading) return 0;
  if (node->detached) return -EIO;  // its contents could not be kept when it was deleted
  FatDirEntry entry;
  if (int rc = Lookup(path, &entry)) return rc;
  FatError error = 0;
  if (FatOpenEntry(error, &node->file, partition_, entry) != 0) return -ErrnoForFatError(error);
  node->reading = true;
  return 0;
}

int MountedFiles::Read(MountedNode* node, const std::string& path, char* buffer, size_t size,
                       off_t offset) {
  if (int rc = EnsureReadable(node, path)) return rc;
  FatFile& file = node->file;
  if (offset >= static_cast<off_t>(file.size)) return 0;
  FatError error = 0;
  if (FatSeek(error, &file, static_cast<uint32_t>(offset)) != 0) return -EIO;
  size = std::min<size_t>(size, file.size - static_cast<uint32_t>(offset));
  int64_t n =
      FatRead(error, &file, reinterpret_cast<uint8_t*>(buffer), static_cast<uint32_t>(size));
  // A short count would tell the kernel that the file ends there.
  if (n != static_cast<int64_t>(size)) return -EIO;
  return static_cast<int>(n);
}

int MountedFiles::StartChange(MountedNode* node, const std::string& path, uint32_t keep) {
  if (node->changing) return 0;
  if (node->detached) return -EIO;
  FatError error = 0;
  FatFile replacing;
  if (FatOpen(error, &replacing, path.c_str(), OpenReadWrite | OpenReplace) != 0)
    return -ErrnoForFatError(error);
  if (keep > 0) {
    int rc = EnsureReadable(node, path);
    keep = std::min(keep, node->file.size);
    std::vector<uint8_t> piece(std::min(keep, kCopyPiece));
    if (rc == 0 && FatSeek(error, &node->file, 0) != 0) rc = -EIO;
    for (uint32_t done = 0; rc == 0 && done < keep;) {
      uint32_t n = std::min<uint32_t>(kCopyPiece, keep - done);
      if (FatRead(error, &node->file, piece.data(), n) != n) {
        rc = -EIO;
      } else if (FatWrite(error, &replacing, piece.data(), n) != n) {
        rc = -ErrnoForFatError(error);
      }
      done += n;
    }
    if (rc != 0) {
      FatAbandon(error, &replacing);
      return rc;
    }
  }
  node->file = replacing;
  node->reading = false;
  node->changing = true;
  return 0;
}

int MountedFiles::Write(MountedNode* node, const std::string& path, const char* buffer, size_t size,
                        off_t offset, bool append) {
  uint32_t at = 0;
  if (int rc = PrepareWrite(node, path, size, offset, append, &at)) return rc;
  return WritePrepared(node, reinterpret_cast<const uint8_t*>(buffer), size, at);
}

int MountedFiles::PrepareWrite(MountedNode* node, const std::string& path, size_t size,
                               off_t offset, bool append, uint32_t* at) {
  if (!node->changing) {
    FatDirEntry entry;
    uint32_t keep = 0;
    if (!node->detached) {
      if (int rc = Lookup(path, &entry)) return rc;
      keep = EntrySize(&entry);
    }
    // A write that can never fit fails before the change starts: the change's copy of the file
    // could run out of room first, and ENOSPC would hide the reason.
    const off_t from = append ? static_cast<off_t>(keep) : offset;
    if (from >= static_cast<off_t>(kMaxFileSize)) return size == 0 ? 0 : -EFBIG;
    if (int rc = StartChange(node, path, keep)) return rc;
  }
  if (append) offset = node->file.size;
  if (offset >= static_cast<off_t>(kMaxFileSize)) return size == 0 ? 0 : -EFBIG;
  *at = static_cast<uint32_t>(offset);
  return 0;
}

bool MountedFiles::MayWriteLate(const MountedNode* node, uint32_t at, size_t size) const {
  const uint64_t end = uint64_t{at} + size;
  if (end > kMaxFileSize) return false;  // the short count must be the answer
  const uint64_t cluster = partition_->bytesPerCluster;
  const uint64_t now = node->file.size;
  const uint64_t added = end > now ? (end + cluster - 1) / cluster - (now + cluster - 1) / cluster : 0;
  uint64_t room = partition_->liveFreeClusters;
  if (partition_->protectedLast != 0) {
    const uint64_t kept = uint64_t{partition_->protectedLast} - partition_->protectedFirst + 1;
    room = room > kept ? room - kept : 0;
  }
  return added < room;
}

int MountedFiles::WritePrepared(MountedNode* node, const uint8_t* buffer, size_t size,
                                uint32_t at) {
  FatFile& file = node->file;
  FatError error = 0;
  if (FatSeek(error, &file, at) != 0) return -EIO;
  int64_t n = FatWrite(error, &file, buffer, static_cast<uint32_t>(size));
  if (n <= 0 && size > 0) return -ErrnoForFatError(error);
  return static_cast<int>(n);
}

void MountedFiles::WriteAnswered(MountedNode* node, const uint8_t* buffer, size_t size,
                                 uint32_t at) {
  const int rc = WritePrepared(node, buffer, size, at);
  if (rc == static_cast<int>(size)) return;
  node->lateError = rc < 0 ? rc : -EIO;
  ++node->lateFailures;
  // Bytes the program was told are written are missing: the file keeps what it had.
  FatError error = 0;
  if (node->changing) FatAbandon(error, &node->file);
  node->changing = false;
  node->reading = false;
}

int MountedFiles::Truncate(MountedNode* node, const std::string& path, off_t size) {
  if (size < 0) return -EINVAL;
  if (size > static_cast<off_t>(kMaxFileSize)) return -EFBIG;
  MountedNode single;
  if (node == nullptr) {
    FatDirEntry entry;
    if (int rc = Lookup(path, &entry)) return rc;
    if (IsFolder(entry)) return -EISDIR;
    node = FindNode(entry.shortPos);
    if (node == nullptr) node = &single;
  }
  if (int rc = StartChange(node, path, static_cast<uint32_t>(size))) return rc;
  FatError error = 0;
  if (FatSetSize(error, &node->file, static_cast<uint32_t>(size)) != 0)
    return -ErrnoForFatError(error);
  return node->handles == 0 ? Commit(node) : 0;
}

int MountedFiles::Commit(MountedNode* node) {
  if (!node->changing || node->detached) return 0;
  node->changing = false;
  FatError error = 0;
  return FatClose(error, &node->file) == 0 ? 0 : -ErrnoForFatError(error);
}

int MountedFiles::CommitAll() {
  int rc = 0;
  for (MountedNode& node : nodes_) {
    int one = Commit(&node);
    if (rc == 0) rc = one;
  }
  return rc;
}

MountedNode* MountedFiles::PrepareDetach(const std::string& path, const FatDirEntry& entry) {
  MountedNode* node = FindNode(entry.shortPos);
  // Open handles keep reading the contents after the name is gone: they move to a copy in
  // clusters of their own, which no entry will ever name.
  if (node != nullptr && StartChange(node, path, EntrySize(&entry)) != 0) node->reading = false;
  return node;
}

int MountedFiles::Unlink(const std::string& path) {
  FatDirEntry entry;
  if (int rc = Lookup(path, &entry)) return rc;
  if (IsFolder(entry)) return -EISDIR;
  MountedNode* node = PrepareDetach(path, entry);
  FatError error = 0;
  if (FatUnlink(error, path.c_str()) != 0) return -ErrnoForFatError(error);
  if (node != nullptr) node->detached = true;
  return 0;
}

int MountedFiles::RemoveFolder(const std::string& path) {
  FatDirEntry entry;
  if (int rc = Lookup(path, &entry)) return rc;
  if (!IsFolder(entry)) return -ENOTDIR;
  FatError error = 0;
  return FatUnlink(error, path.c_str()) == 0 ? 0 : -ErrnoForFatError(error);
}

int MountedFiles::MakeFolder(const std::string& path) {
  FatError error = 0;
  return FatMkdir(error, path.c_str()) == 0 ? 0 : -ErrnoForFatError(error);
}

int MountedFiles::Rename(const std::string& from, const std::string& to) {
  FatDirEntry source;
  if (int rc = Lookup(from, &source)) return rc;
  MountedNode* moving = FindNode(source.shortPos);
  // The entry moves: a pending change is committed to where it is now.
  if (moving != nullptr) {
    if (int rc = Commit(moving)) return rc;
  }
  FatDirEntry target;
  int found = Lookup(to, &target);
  if (found == -EIO) return found;
  FatError error = 0;
  MountedNode* replaced = nullptr;
  if (found == 0 && !SamePos(target.shortPos, source.shortPos)) {
    // Replacing: the target's entry switches to the source's contents in one write (the engine
    // orders the rest), so at every point the name holds its old contents or its new ones.
    if (IsFolder(source) && !IsFolder(target)) return -ENOTDIR;
    if (!IsFolder(source) && IsFolder(target)) return -EISDIR;
    replaced = IsFolder(target) ? nullptr : PrepareDetach(to, target);
  }
  if (FatRenameReplacing(error, from.c_str(), to.c_str()) != 0) return -ErrnoForFatError(error);
  if (replaced != nullptr) replaced->detached = true;
  FatDirEntry moved;
  if (moving != nullptr && Lookup(to, &moved) == 0) moving->shortPos = moved.shortPos;
  return 0;
}

int MountedFiles::SetWriteTime(const std::string& path, time_t seconds) {
  FatDirEntry entry;
  if (int rc = Lookup(path, &entry)) return rc;
  // A pending change would stamp the time of its commit over this one.
  if (MountedNode* node = FindNode(entry.shortPos)) {
    if (int rc = Commit(node)) return rc;
  }
  struct tm local;
  if (localtime_r(&seconds, &local) == nullptr) return -EINVAL;
  LocalTime t{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
              local.tm_hour,        local.tm_min,     local.tm_sec};
  FatError error = 0;
  return FatSetWriteTime(error, path.c_str(), DosTimeWord(t), DosDateWord(t)) == 0
             ? 0
             : -ErrnoForFatError(error);
}
