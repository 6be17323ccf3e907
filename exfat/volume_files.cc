// SPDX-License-Identifier: GPL-3.0-or-later
// Open files: contents moved between the caller and the clusters directly, the stream's two
// lengths, and the entry set written at Flush and Close (a replacing open's at Close only).
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "exfat/layout.h"
#include "exfat/name_text.h"
#include "exfat/volume.h"

namespace exfat {

// Defined in volume_paths.cc; the two signatures must stay the same.
StoredTime NowStamp();

// Finds the state shared by handles on the entry set at this place. Replacing states have no set
// yet, and a detached state's set is deleted, so its place may by now hold another file; both are
// passed over. open_ is a linked list, so the pointer stays good while other states come and go.
Volume::OpenFile* Volume::OpenAt(const Place& place) {
  for (OpenFile& f : open_) {
    if (!f.replacing && !f.detached && f.node.place == place) return &f;
  }
  return nullptr;
}

Result Volume::Open(std::string_view path, uint32_t flags, std::unique_ptr<File>* file) {
  Node node;
  Result r = Lookup(path, &node);
  if (r.ok()) {
    if ((flags & kOpenCreate) && (flags & kOpenExclusive)) return Result(EEXIST, "The file exists");
    return OpenNode(node, flags, file);
  }
  // ENOENT can also mean a missing parent; SplitParent below tells that case apart and answers
  // ENOTDIR.
  if (r.code() != ENOENT || !(flags & kOpenCreate)) return r;
  Folder* parent;
  std::u16string name;
  EXFAT_TRY(SplitParent(path, &parent, &name));
  EXFAT_TRY(Writable());
  if (!(flags & kOpenWrite)) return Result(EINVAL, "Creating a file needs write access");
  if (flags & kOpenReplace) {  // the set is made at Close
    OpenFile& state = open_.emplace_back();
    state.replacing = true;
    // The target is kept as a folder cluster and a name, not as a Folder pointer or a place,
    // because CloseState looks the name up afresh.
    state.targetFolder = parent->record.firstCluster;
    state.targetName = name;
    state.node.record.name = name;
    state.node.record.attributes = kAttrArchive;
    state.node.record.created = state.node.record.modified = state.node.record.accessed =
        NowStamp();
    state.node.record.streamFlags = kStreamAllocationPossible;
    state.handles = 1;
    file->reset(new File(this, &state, true));
    return Result();
  }
  EXFAT_TRY(Point());
  Record record;
  record.name = name;
  record.attributes = kAttrArchive;
  record.created = record.modified = record.accessed = NowStamp();
  record.streamFlags = kStreamAllocationPossible;
  node = Node{};
  node.record = record;
  EXFAT_TRY(AddSet(parent, record, &node.place, &node.entryCount));
  EXFAT_TRY(Finish());
  // The new file already has length 0, so truncating is dropped and the set just written is opened
  // like an existing one.
  return OpenNode(node, flags & ~kOpenTruncate, file);
}

Result Volume::OpenById(uint64_t id, uint32_t flags, std::unique_ptr<File>* file) {
  Node node;
  EXFAT_TRY(NodeById(id, &node));
  return OpenNode(node, flags, file);
}

Result Volume::OpenNode(const Node& node, uint32_t flags, std::unique_ptr<File>* file) {
  if (node.isRoot || node.record.isFolder()) return Result(EISDIR, "A folder, not a file");
  bool write = flags & kOpenWrite;
  if (write) {
    EXFAT_TRY(Writable());
    if (node.record.attributes & kAttrReadOnly) return Result(EACCES, "The file is read-only");
  }
  // A replacing open starts a private empty stream and leaves the present set and clusters alone,
  // so other handles go on reading the old contents until CloseState switches them over.
  if (write && (flags & kOpenReplace)) {
    OpenFile& state = open_.emplace_back();
    state.replacing = true;
    state.targetFolder = node.place.folder;
    state.targetName = node.record.name;
    // Name, attributes and created time are copied in case the set is gone by Close and a new one
    // must be added. The stream fields are then emptied so the old clusters are not taken for this
    // state's.
    state.node.record = node.record;
    state.node.record.firstCluster = 0;
    state.node.record.validLength = state.node.record.dataLength = 0;
    state.node.record.streamFlags = kStreamAllocationPossible;
    state.handles = 1;
    file->reset(new File(this, &state, true));
    return Result();
  }
  OpenFile* state = OpenAt(node.place);
  if (state == nullptr) {
    // Clusters are collected before the state is added, so a failure here leaves no entry in open_
    // without a handle.
    std::vector<Extent> extents;
    EXFAT_TRY(StreamExtents(node.record, &extents));
    state = &open_.emplace_back();
    state->node = node;
    state->extents = std::move(extents);
  }
  // Counted before the truncation that may fail, because Close on that error path takes one off
  // again.
  ++state->handles;
  std::unique_ptr<File> f(new File(this, state, write));
  if (write && (flags & kOpenTruncate) && state->node.record.dataLength > 0) {
    Result r = f->SetSize(0);
    if (r.ok()) r = FlushState(state);
    if (!r.ok()) {
      (void)f->Close();
      return r;
    }
  }
  *file = std::move(f);
  return Result();
}

// Brings the entry set up to date with the state in memory. Replacing and detached states have no
// set to rewrite, so for them just the steps around it run.
Result Volume::FlushState(OpenFile* state) {
  if (readOnly_) return Result();
  EXFAT_TRY(Point());  // contents' clusters are claimed before the set gives them
  if (state->replacing || state->detached || !state->setDirty) return Finish();
  // The stamp goes into the record before the write, so touched can be cleared even if RewriteSet
  // fails: setDirty then stays true and the next flush tries again.
  if (state->touched) state->node.record.modified = NowStamp();
  state->touched = false;
  EXFAT_TRY(RewriteSet(&state->node));
  state->setDirty = false;
  return Finish();
}

// Drops one handle and settles what it leaves. A replacing state publishes its clusters if keep is
// true and gives them back if not; the last handle on a detached state frees its clusters; other
// handles flush. Outside the replacing case keep has no effect, so abandoning an ordinary file
// still flushes it.
Result Volume::CloseState(OpenFile* state, bool keep) {
  Result result;
  if (state->replacing) {
    if (keep && !readOnly_) {
      bool switched = false;
      result = Point();
      Folder* folder = nullptr;
      if (result.ok()) result = FolderOf(state->targetFolder, &folder);
      Node existing;
      bool found = false;
      // Looked up again, since the name may have been created, removed or renamed after the open.
      if (result.ok()) result = FindChild(folder, state->targetName, &existing, &found);
      if (result.ok() && found && existing.record.isFolder())
        result = Result(EISDIR, "A folder, not a file");
      std::vector<Extent> old;
      // If the file being replaced is open elsewhere, the clusters to free come from its state,
      // which may have grown since its set was last written.
      OpenFile* shared = found ? OpenAt(existing.place) : nullptr;
      if (result.ok() && found) {
        result = shared ? Result() : StreamExtents(existing.record, &old);
        if (shared) old = shared->extents;
      }
      if (result.ok()) {
        Record& n = state->node.record;
        n.modified = NowStamp();
        if (found) {
          // The set switches to the new clusters in one write; the old ones are freed after it.
          Node replaced = existing;
          // Just the stream and the modified time are taken over; the existing name, attributes
          // and created time survive the replacement.
          replaced.record.firstCluster = n.firstCluster;
          replaced.record.streamFlags = n.streamFlags;
          replaced.record.validLength = n.validLength;
          replaced.record.dataLength = n.dataLength;
          replaced.record.modified = n.modified;
          result = RewriteSet(&replaced);
          if (result.ok()) result = Finish();
          if (result.ok()) {
            switched = true;  // from here on the new clusters are the file's
            // Ordinary handles on the replaced file move to the new contents. Their setDirty is
            // cleared because the changes it stood for belonged to the old stream, whose clusters
            // are freed next.
            if (shared) {
              shared->node.record = replaced.record;
              shared->extents = state->extents;
              shared->setDirty = false;
            }
            result = FreeExtents(old);
          }
        } else {
          Place place;
          uint32_t count;
          result = AddSet(folder, n, &place, &count);
        }
      }
      // A failed transfer leaves the device and memory apart: nothing more is written. Otherwise
      // the new clusters go back, unless the set already names them.
      if (result.code() == EIO) readOnly_ = true;
      if (!result.ok() && !switched && !readOnly_) (void)FreeExtents(state->extents);
    } else if (!readOnly_) {
      result = FreeExtents(state->extents);  // no set ever named them
    }
  } else if (state->handles == 1 && state->detached) {
    if (!readOnly_) {
      result = Point();
      if (result.ok()) result = FreeExtents(state->extents);
    }
  } else {
    result = FlushState(state);
  }
  // The state goes with its last handle, so nothing after this block may touch it.
  if (--state->handles == 0) {
    open_.remove_if([state](const OpenFile& f) { return &f == state; });
  }
  // Finish runs even when an earlier step failed, but the earlier error is the one returned.
  Result finished = readOnly_ ? Result() : Finish();
  return result.ok() ? finished : result;
}

// A handle dropped without Close discards a replacing file's new contents. The result has nowhere
// to go here, so callers who need it must call Close themselves.
File::~File() {
  if (!closed_) (void)Abandon();
}

// Taken from the shared state, so growth through another handle shows here. Close may erase that
// state, so ask before closing.
uint64_t File::size() const { return s_->node.record.dataLength; }

uint64_t File::id() const { return s_->node.id(); }

Result File::Close() {
  if (closed_) return Result(EBADF, "The file is closed");
  // Set before the outcome is known: CloseState gives up the handle even when it fails, and a
  // second call would count it off twice.
  closed_ = true;
  return v_->CloseState(s_, true);
}

Result File::Abandon() {
  if (closed_) return Result(EBADF, "The file is closed");
  closed_ = true;
  return v_->CloseState(s_, false);
}

Result File::Flush() {
  if (closed_) return Result(EBADF, "The file is closed");
  return v_->FlushState(s_);
}

// Moves bytes between the buffer and the device, one piece per pass, within clusters the file
// already has; lengths are the callers' business. With 4096-byte clusters and extents {10, 2} and
// {50, 3}, offset 9000 is file cluster 2, so the second run is used with runStart 2: device
// cluster 50, sector 1 of it, byte 296, and 11480 bytes left in the run.
Result File::Data(uint64_t offset, uint8_t* buffer, size_t length, bool writing) {
  const Geometry& g = v_->g_;
  uint64_t cpb = g.bytesPerCluster();
  uint8_t sector[512];
  while (length > 0) {
    uint64_t clusterIndex = offset / cpb;
    const Extent* run = nullptr;
    uint64_t runStart = 0;  // file cluster index of run->first
    for (const Extent& e : s_->extents) {
      if (clusterIndex < runStart + e.count) {
        run = &e;
        break;
      }
      runStart += e.count;
    }
    if (run == nullptr) return Result(EIO, "A file's clusters end before its size");
    uint64_t runBytesLeft = (runStart + run->count) * cpb - offset;
    uint64_t device =
        g.ClusterSector(static_cast<uint32_t>(run->first + (clusterIndex - runStart))) +
        (offset % cpb) / 512;
    uint32_t inSector = static_cast<uint32_t>(offset % 512);
    size_t piece;
    // A piece that does not cover a whole sector is merged through the local buffer, so the
    // neighbouring bytes survive a write.
    if (inSector != 0 || length < 512) {
      piece = std::min<size_t>(length, 512 - inSector);
      // The device is read directly, so changes still held in the cache must reach it first.
      EXFAT_TRY(v_->cache_.WriteBackRange(device, 1));
      if (v_->device_.Read(device, 1, sector) != 0)
        return Result(EIO, "A file's sector could not be read");
      if (writing) {
        std::memcpy(sector + inSector, buffer, piece);
        // A cached copy of the old sector must not outlive the direct write, or it could be read
        // or written back later.
        v_->cache_.Forget(device, 1);
        if (v_->device_.Write(device, 1, sector) != 0)
          return v_->WriteFailed("A file's sector could not be written");
      } else {
        std::memcpy(buffer, sector + inSector, piece);
      }
    } else {
      // The piece stops at the end of the run, as the next run lies elsewhere on the device. The
      // offset is sector-aligned here and runs are whole clusters, so at least one sector moves; a
      // tail under 512 bytes is left to a later pass.
      uint64_t sectors = std::min<uint64_t>(length / 512, runBytesLeft / 512);
      piece = static_cast<size_t>(sectors * 512);
      if (writing) {
        v_->cache_.Forget(device, sectors);
        if (v_->device_.Write(device, sectors, buffer) != 0)
          return v_->WriteFailed("A file's sectors could not be written");
      } else {
        EXFAT_TRY(v_->cache_.WriteBackRange(device, sectors));
        if (v_->device_.Read(device, sectors, buffer) != 0)
          return Result(EIO, "A file's sectors could not be read");
      }
    }
    offset += piece;
    buffer += piece;
    length -= piece;
  }
  return Result();
}

// Writes zeros over [from, to) in pieces of at most 1 MiB: 2.5 MiB takes three passes, of 1, 1 and
// 0.5 MiB. The clusters must already be there.
Result File::ZeroFrom(uint64_t from, uint64_t to) {
  std::vector<uint8_t> zeros(static_cast<size_t>(std::min<uint64_t>(to - from, 1 << 20)), 0);
  for (uint64_t at = from; at < to;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(zeros.size(), to - at));
    EXFAT_TRY(Data(at, zeros.data(), n, true));
    at += n;
  }
  return Result();
}

Result File::Read(uint64_t offset, void* buffer, size_t length, size_t* done) {
  *done = 0;
  if (closed_) return Result(EBADF, "The file is closed");
  const Record& r = s_->node.record;
  if (offset >= r.dataLength) return Result();
  size_t n = static_cast<size_t>(std::min<uint64_t>(length, r.dataLength - offset));
  // Bytes past the valid length are given as zeros without touching the device. With dataLength
  // 1000 and validLength 600, reading 600 bytes at 500 gives n = 500 and valid = 100: 100 bytes
  // are read and 400 zeroed.
  size_t valid = offset >= r.validLength
                     ? 0
                     : static_cast<size_t>(std::min<uint64_t>(n, r.validLength - offset));
  if (valid) EXFAT_TRY(Data(offset, static_cast<uint8_t*>(buffer), valid, false));
  std::memset(static_cast<uint8_t*>(buffer) + valid, 0, n - valid);
  *done = n;
  return Result();
}

Result File::Write(uint64_t offset, const void* buffer, size_t length) {
  if (closed_) return Result(EBADF, "The file is closed");
  if (!canWrite_) return Result(EBADF, "The file is not open for writing");
  EXFAT_TRY(v_->Writable());
  if (length == 0) return Result();
  Record& r = s_->node.record;
  uint64_t cpb = v_->g_.bytesPerCluster();
  if (length > UINT64_MAX - offset) return Result(EFBIG, "Past the largest file");
  uint64_t end = offset + length;
  uint64_t have = ExtentClusters(s_->extents);
  uint64_t want = ClustersFor(std::max(end, r.dataLength), static_cast<uint32_t>(cpb));
  Result room;
  // On a full volume the part that fits is written and ENOSPC is returned after it. With 4096-byte
  // clusters, one held and one free, 10000 bytes at offset 0 want 3 clusters; want drops to 2 and
  // length to 8192. If not even the first byte fits, nothing changes.
  if (want > have && want - have > v_->freeClusters()) {
    room = Result(ENOSPC, "The volume is full");
    want = have + v_->freeClusters();
    if (want * cpb <= offset) return room;
    end = std::min(end, want * cpb);
    length = static_cast<size_t>(end - offset);
  }
  EXFAT_TRY(v_->Extend(&r, &s_->extents, want));
  // Marked before the contents are written, because Extend may have changed the record already and
  // a failed transfer must not hide that from the next flush.
  s_->setDirty = s_->touched = true;
  if (offset > r.validLength) EXFAT_TRY(ZeroFrom(r.validLength, offset));  // the gap
  EXFAT_TRY(Data(offset, static_cast<uint8_t*>(const_cast<void*>(buffer)), length, true));
  // The lengths rise after the bytes are on the device, so a failed write leaves the old ones
  // standing.
  r.validLength = std::max(r.validLength, end);
  r.dataLength = std::max(r.dataLength, end);
  return room;
}

Result File::SetSize(uint64_t size) {
  if (closed_) return Result(EBADF, "The file is closed");
  if (!canWrite_) return Result(EBADF, "The file is not open for writing");
  EXFAT_TRY(v_->Writable());
  Record& r = s_->node.record;
  uint32_t cpb = v_->g_.bytesPerCluster();
  if (size == r.dataLength) return Result();
  if (size > r.dataLength &&
      ClustersFor(size, cpb) - ExtentClusters(s_->extents) > v_->freeClusters()) {
    return Result(ENOSPC, "The volume is full");
  }
  s_->setDirty = s_->touched = true;
  if (size > r.dataLength) {
    // The new bytes are written as zeros and the valid length follows: readers that ignore the
    // valid length (some do) would otherwise show what the clusters held before.
    EXFAT_TRY(v_->Extend(&r, &s_->extents, ClustersFor(size, cpb)));
    // If the zeroing fails part way, validLength still has its old value, and Read gives zeros for
    // everything after it.
    r.dataLength = size;
    EXFAT_TRY(ZeroFrom(r.validLength, size));
    r.validLength = size;
    return Result();
  }
  uint64_t keep = ClustersFor(size, cpb);
  std::vector<Extent> tail;
  std::vector<Extent> head;
  uint64_t counted = 0;
  // Splits the extents after the first keep clusters. With {10, 4} and {30, 4} and keep = 6, the
  // first goes whole to head; the second is cut at k = 2 into {30, 2} for head and {32, 2} for
  // tail.
  for (const Extent& e : s_->extents) {
    if (counted + e.count <= keep) {
      head.push_back(e);
    } else if (counted >= keep) {
      tail.push_back(e);
    } else {
      uint32_t k = static_cast<uint32_t>(keep - counted);
      head.push_back(Extent{e.first, k});
      tail.push_back(Extent{e.first + k, e.count - k});
    }
    counted += e.count;
  }
  r.dataLength = size;
  r.validLength = std::min(r.validLength, size);
  // A stream without clusters names no first cluster, and its flags go back to those of a new
  // file.
  if (keep == 0) {
    r.firstCluster = 0;
    r.streamFlags = kStreamAllocationPossible;
  }
  s_->extents = head;
  // The set names the shorter stream before the chain ends earlier and the tail is freed.
  if (!s_->replacing && !s_->detached) EXFAT_TRY(v_->FlushState(s_));
  // The last kept cluster still points into the tail, so its chain is ended there. A stream
  // flagged as having no FAT chain is bounded by its length and needs no end mark.
  if (!head.empty() && !r.noFatChain()) {
    const Extent& last = head.back();
    EXFAT_TRY(v_->clusters_.SetNext(last.first + last.count - 1, kFatEnd));
  }
  EXFAT_TRY(v_->FreeExtents(tail));
  return v_->Finish();
}

}  // namespace exfat
