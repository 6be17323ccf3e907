// SPDX-License-Identifier: GPL-3.0-or-later
// Mounting, and the folders: reading their entries, finding room for a set, growing them.
#include "exfat/volume.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "exfat/checksums.h"
#include "exfat/layout.h"
#include "exfat/le_fields.h"
#include "exfat/name_text.h"

namespace exfat {

// Mounts a volume and manages its folders and the entry sets in them. Mount builds the object and
// Load fills the bitmap, the up-case table, the label and the root, the first folder in folders_,
// which is keyed by first cluster. A lookup runs from FindChild through Scan to EntrySector, which
// turns an entry index into a sector; Remember records folders and FolderOf loads their extents on
// demand. AddSet, RewriteSet and DeleteSet change sets, and Extend claims clusters. Point and
// Finish order what reaches the device, and a failure in either sets readOnly_, after which Commit
// writes nothing.
Volume::Volume(SectorDevice& device, const Geometry& g, const MountOptions& options)
    : device_(device),
      g_(g),
      options_(options),
      readOnly_(options.readOnly),
      cache_(device, std::max<uint32_t>(options.cachePages, 64)),
      clusters_(device, g_, cache_),
      scanBuffer_(size_t{kScanSectors} * 512) {}

Volume::~Volume() {
  // A destructor cannot return a result, so a caller that must know whether the last changes
  // arrived calls Commit itself first.
  if (!readOnly_) (void)Commit();
}

Result Volume::Mount(SectorDevice& device, const MountOptions& options,
                     std::unique_ptr<Volume>* volume) {
  Geometry g;
  uint64_t deviceSectors = options.deviceSectors ? options.deviceSectors : UINT64_MAX;
  EXFAT_TRY(ReadBootRegion(device, deviceSectors, &g));
  std::unique_ptr<Volume> v(new Volume(device, g, options));
  // A volume read from its backup boot region, or one with two FATs and bitmaps (TexFAT), is
  // read only: the engine keeps one FAT and one bitmap, and repairs no boot region.
  if (g.fromBackup || g.fatCount != 1) v->readOnly_ = true;
  Result loaded = v->Load();
  if (!loaded.ok()) {
    v->readOnly_ = true;  // nothing is written on the way out
    return loaded;
  }
  // A volume found dirty stays marked: what left it so was not this engine's to judge.
  v->foundDirty_ = g.volumeFlags & kVolumeFlagDirty;
  if (!v->readOnly_) v->ArmDirtyFlag();
  *volume = std::move(v);
  return Result();
}

Result Volume::Writable() const {
  if (readOnly_) return Result(EROFS, "The volume is mounted read-only");
  return Result();
}

Result Volume::Finish() {
  Result r = cache_.Flush();
  // The sync comes after the flush so that it covers what the flush has just written, and it is
  // skipped when the flush failed.
  if (r.ok() && device_.Sync() != 0) r = Result(EIO, "The device could not be synced");
  if (!r.ok()) readOnly_ = true;  // what is in memory no longer matches the device
  return r;
}

Result Volume::WriteFailed(const char* words) {
  readOnly_ = true;
  return Result(EIO, words);
}

Result Volume::Point() {
  // Unlike Finish this does not sync the device; it only puts the changes so far ahead of those
  // that follow. A failure ends all writing, because the later steps of an operation rely on the
  // earlier ones having arrived.
  Result r = cache_.Flush();
  if (!r.ok()) readOnly_ = true;
  return r;
}

Result Volume::Commit() {
  if (readOnly_) return Result();
  // Everything pending is flushed and synced before the flag is touched; the other way round, an
  // interruption could leave half-written metadata on a volume marked clean.
  EXFAT_TRY(Finish());
  if (markedDirty_ && !foundDirty_) {  // consistent again: the flag comes off
    if (WriteVolumeFlags(device_, g_.volumeFlags) != 0 || device_.Sync() != 0) {
      readOnly_ = true;
      return Result(EIO, "The volume flags could not be written");
    }
    markedDirty_ = false;
    // The mark is gone from the device, so the next metadata write has to set it again.
    ArmDirtyFlag();
  }
  return Result();
}

void Volume::ArmDirtyFlag() {
  // Before the first metadata write after a mount or a commit, the volume is marked dirty, so
  // that a checker runs after an interruption (Commit takes the mark off again).
  cache_.BeforeNextWrite([this]() -> Result {
    if (foundDirty_) return Result();
    if (WriteVolumeFlags(device_, g_.volumeFlags | kVolumeFlagDirty) != 0) {
      return Result(EIO, "The volume flags could not be written");
    }
    markedDirty_ = true;
    return Result();
  });
}

uint64_t Volume::freeClusters() const {
  // The reserved count is capped at the free count, so the unsigned subtraction stops at 0 instead
  // of wrapping.
  return clusters_.FreeClusters() -
         std::min<uint64_t>(clusters_.FreeClusters(), clusters_.ReservedFree());
}

void Volume::Protect(uint64_t firstSector, uint64_t lastSector) {
  uint64_t heapEnd = g_.heapOffset + (uint64_t{g_.clusterCount} << g_.clusterShift);
  if (lastSector < g_.heapOffset || firstSector >= heapEnd) return;
  // Rounds outwards to whole clusters, so one that is only partly covered is kept too. With the
  // heap at sector 1000 and 8 sectors per cluster, sectors 1005 to 1020 give 5 >> 3 = 0 and 20 >>
  // 3 = 2, and after adding 2 (heap numbering starts at 2) clusters 2 to 4 are reserved.
  uint64_t first =
      firstSector < g_.heapOffset ? 0 : (firstSector - g_.heapOffset) >> g_.clusterShift;
  uint64_t last = (std::min(lastSector, heapEnd - 1) - g_.heapOffset) >> g_.clusterShift;
  clusters_.Reserve(static_cast<uint32_t>(first + 2), static_cast<uint32_t>(last + 2));
}

Result Volume::StreamExtents(const Record& r, std::vector<Extent>* extents) {
  uint64_t clusters = ClustersFor(r.dataLength, g_.bytesPerCluster());
  extents->clear();
  if (clusters == 0) return Result();
  if (r.firstCluster == 0) return Result(EIO, "A stream with a size has no clusters");
  if (r.noFatChain()) {
    // The heap check comes first because it rules out cluster numbers below 2, for which the
    // subtraction would wrap. In a heap of 100 clusters, a stream of 8 starting at cluster 95
    // gives 93 + 8 = 101 and is refused.
    if (!g_.IsHeapCluster(r.firstCluster) || r.firstCluster - 2 + clusters > g_.clusterCount) {
      return Result(EIO, "A contiguous stream runs past the cluster heap");
    }
    extents->push_back(Extent{r.firstCluster, static_cast<uint32_t>(clusters)});
    return Result();
  }
  if (clusters > g_.clusterCount) return Result(EIO, "A stream larger than the volume");
  return clusters_.Walk(r.firstCluster, clusters, extents);
}

Result Volume::Load() {
  Folder root;
  root.isRoot = true;
  root.record.firstCluster = g_.rootCluster;
  root.record.attributes = kAttrDirectory;
  // The root has no entry set that states its size, so the chain is followed without an expected
  // length (0) and the size is taken from the clusters found.
  EXFAT_TRY(clusters_.Walk(g_.rootCluster, 0, &root.extents));
  root.bytes = ExtentClusters(root.extents) * g_.bytesPerCluster();
  if (root.bytes > kMaxDirectoryBytes) return Result(EIO, "The root folder is too large");
  root.record.dataLength = root.record.validLength = root.bytes;

  // The root's critical entries: the bitmap, the up-case table, the label.
  bool haveBitmap = false, haveUpcase = false;
  uint8_t sector[512];
  uint32_t total = static_cast<uint32_t>(root.bytes / kEntrySize);
  bool ended = false;
  for (uint32_t i = 0; i < total && !ended; i += kEntriesPerSector) {
    uint64_t s;
    EXFAT_TRY(EntrySector(root, i, &s));
    EXFAT_TRY(cache_.Read(s, 0, sector, 512));
    for (uint32_t k = 0; k < kEntriesPerSector; ++k) {
      const uint8_t* e = sector + k * kEntrySize;
      if (e[0] == kEntryEnd) {
        ended = true;
        break;
      }
      uint64_t length = Get64(e + kEntryDataLength);
      uint32_t first = Get32(e + kEntryFirstCluster);
      // Bit 0 of the flags tells the bitmap of the first FAT (clear) from that of the second
      // (set); only the first is loaded.
      if (e[0] == kTypeBitmap && !haveBitmap && (e[kBitmapFlags] & 1) == 0) {
        std::vector<Extent> extents;
        EXFAT_TRY(clusters_.Walk(first, ClustersFor(length, g_.bytesPerCluster()), &extents));
        EXFAT_TRY(clusters_.LoadBitmap(extents, length));
        haveBitmap = true;
      } else if (e[0] == kTypeUpcase && !haveUpcase) {
        // The limit of 256 KiB is checked before the buffer is sized from the length, so a damaged
        // entry cannot ask for a huge allocation.
        if (length == 0 || length > 0x20000 * 2)
          return Result(EIO, "The up-case table is malformed");
        std::vector<Extent> extents;
        EXFAT_TRY(clusters_.Walk(first, ClustersFor(length, g_.bytesPerCluster()), &extents));
        // Device reads are in whole sectors, so the buffer is rounded up: 5836 bytes need 12
        // sectors, or 6144 bytes. The checksum and the expansion still use the exact length.
        std::vector<uint8_t> bytes(ClustersFor(length, 512) * 512);
        size_t at = 0;
        for (const Extent& x : extents) {
          uint64_t n =
              std::min<uint64_t>((bytes.size() - at) / 512, uint64_t{x.count} << g_.clusterShift);
          if (device_.Read(g_.ClusterSector(x.first), n, bytes.data() + at) != 0) {
            return Result(EIO, "The up-case table cannot be read");
          }
          at += n * 512;
        }
        EXFAT_TRY(upcase_.Load(bytes.data(), length, Get32(e + kUpcaseChecksum)));
        haveUpcase = true;
      } else if (e[0] == kTypeLabel) {
        std::u16string text;
        // The stored length is capped, so a damaged count cannot read beyond the label's own
        // field.
        for (uint32_t c = 0; c < std::min<uint32_t>(e[kLabelLength], kLabelMaxChars); ++c) {
          text.push_back(static_cast<char16_t>(Get16(e + kLabelText + 2 * c)));
        }
        label_ = Utf16ToUtf8(text);
      }
    }
  }
  if (!haveBitmap) return Result(EIO, "The volume has no allocation bitmap");
  if (!haveUpcase) return Result(EIO, "The volume has no up-case table");
  folders_[g_.rootCluster] = std::move(root);
  return Result();
}

Result Volume::FolderOf(uint32_t firstCluster, Folder** folder) {
  auto it = folders_.find(firstCluster);
  if (it == folders_.end()) return Result(ENOENT, "No such folder");
  // Empty extents mean "not loaded yet" or "dropped by Remember". The pointer handed out stays
  // good while other folders are added, since an unordered_map does not move its elements.
  if (it->second.extents.empty()) EXFAT_TRY(LoadFolderExtents(&it->second));
  *folder = &it->second;
  return Result();
}

Result Volume::LoadFolderExtents(Folder* folder) {
  const Record& r = folder->record;
  if (r.firstCluster == 0 || r.dataLength == 0 || r.dataLength % g_.bytesPerCluster() != 0 ||
      r.dataLength > kMaxDirectoryBytes) {
    return Result(EIO, "A folder with a damaged size");
  }
  EXFAT_TRY(StreamExtents(r, &folder->extents));
  // The hint refers to positions in the old extent list, so it starts again with the new one.
  folder->hintExtent = 0;
  folder->hintBase = 0;
  folder->bytes = r.dataLength;
  return Result();
}

void Volume::Remember(const Node& node) {
  if (!node.record.isFolder() || node.record.firstCluster == 0) return;
  Folder& f = folders_[node.record.firstCluster];
  bool sameStream = f.record.firstCluster == node.record.firstCluster &&
                    f.record.dataLength == node.record.dataLength &&
                    f.record.streamFlags == node.record.streamFlags;
  // If the folder's start, size or flags changed, the cached extents may be wrong; clearing them
  // makes FolderOf load them again. Otherwise they are kept, and only the record and the place of
  // the set are refreshed.
  if (!sameStream) f.extents.clear();
  f.record = node.record;
  f.place = node.place;
  f.entryCount = node.entryCount;
  f.isRoot = false;
}

Result Volume::FolderNode(const Node& node, Folder** folder) {
  if (node.isRoot) return FolderOf(g_.rootCluster, folder);
  if (!node.record.isFolder()) return Result(ENOTDIR, "Not a folder");
  if (node.record.firstCluster == 0) return Result(EIO, "A folder without clusters");
  // The folder has to be in folders_ before FolderOf looks for it, or a folder met for the first
  // time would give ENOENT.
  Remember(node);
  return FolderOf(node.record.firstCluster, folder);
}

Result Volume::EntrySector(const Folder& folder, uint32_t index, uint64_t* sector) {
  uint64_t byte = uint64_t{index} * kEntrySize;
  if (byte >= folder.bytes) return Result(EIO, "An entry past the end of its folder");
  uint64_t cluster = byte / g_.bytesPerCluster();
  // Walks go forward: the search starts at the extent the last one ended in.
  if (folder.hintExtent >= folder.extents.size() || cluster < folder.hintBase) {
    folder.hintExtent = 0;
    folder.hintBase = 0;
  }
  for (size_t k = folder.hintExtent; k < folder.extents.size(); ++k) {
    const Extent& e = folder.extents[k];
    // With 4096-byte clusters, entry 200 is at byte 6400: cluster 1 of the folder, and (6400 %
    // 4096) / 512 = sector 4 inside it.
    if (cluster - folder.hintBase < e.count) {
      *sector = g_.ClusterSector(static_cast<uint32_t>(e.first + (cluster - folder.hintBase))) +
                (byte % g_.bytesPerCluster()) / 512;
      return Result();
    }
    folder.hintBase += e.count;
    folder.hintExtent = k + 1;
  }
  return Result(EIO, "An entry past the end of its folder");
}

Result Volume::ReadEntries(const Folder& folder, uint32_t index, uint32_t count, uint8_t* out) {
  // Entries are located one at a time because neighbours in the folder can lie in clusters far
  // apart on the device.
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t s;
    EXFAT_TRY(EntrySector(folder, index + i, &s));
    EXFAT_TRY(cache_.Read(s, ((index + i) % kEntriesPerSector) * kEntrySize, out + i * kEntrySize,
                          kEntrySize));
  }
  return Result();
}

Result Volume::WriteEntries(const Folder& folder, uint32_t index, const uint8_t* bytes,
                            uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t s;
    EXFAT_TRY(EntrySector(folder, index + i, &s));
    // Entry 37 is the sixth in its sector: 37 % 16 = 5, so it starts at byte 160. The write goes
    // to the cache, and callers that need it on the device before a later step flush in between.
    EXFAT_TRY(cache_.Write(s, ((index + i) % kEntriesPerSector) * kEntrySize,
                           bytes + i * kEntrySize, kEntrySize));
  }
  return Result();
}

Result Volume::Scan(Folder* folder, std::vector<Node>* children, uint32_t want, uint32_t* freeIndex,
                    uint32_t* endIndex) {
  uint32_t total = static_cast<uint32_t>(folder->bytes / kEntrySize);
  // These two results describe the latest scan only, so a caller has to use them before anything
  // scans again, lookups included.
  orphans_.clear();
  scanFree_ = 0;
  if (freeIndex) *freeIndex = UINT32_MAX;
  if (endIndex) *endIndex = total;
  uint32_t runStart = 0, runLength = 0;
  bool found = false;
  auto noteFree = [&](uint32_t i) {
    if (found || want == 0) return;
    // A set of up to 16 entries stays inside one sector.
    if (runLength == 0 || (want <= kEntriesPerSector && i % kEntriesPerSector == 0)) {
      runStart = i;
      runLength = 0;
    }
    if (++runLength == want) {
      found = true;
      if (freeIndex) *freeIndex = runStart;
    }
  };
  // The folder is read a run of sectors at a time (at most to the end of a cluster), past the
  // cache, with cached pages laid over.
  uint8_t* chunk = scanBuffer_.data();
  uint64_t chunkFirst = 0;
  uint32_t chunkCount = 0;
  auto entryAt = [&](uint32_t i, const uint8_t** e) -> Result {
    uint64_t s;
    EXFAT_TRY(EntrySector(*folder, i, &s));
    if (s < chunkFirst || s - chunkFirst >= chunkCount) {
      uint32_t inCluster = static_cast<uint32_t>((s - g_.heapOffset) % g_.sectorsPerCluster());
      uint32_t n = std::min<uint32_t>(g_.sectorsPerCluster() - inCluster, kScanSectors);
      // Rounded up so that the sector holding entry i counts even when i is in its middle. In a
      // 4096-byte folder, entry 20 leaves 3456 bytes, which gives 7 sectors: sector 1 up to the
      // last.
      uint64_t folderLeft = (folder->bytes - uint64_t{i} * kEntrySize + 511) / 512;
      n = static_cast<uint32_t>(std::min<uint64_t>(n, folderLeft));
      // Emptied before the read, so that after a failure the old sector range does not describe a
      // buffer that may be partly overwritten.
      chunkCount = 0;
      EXFAT_TRY(cache_.ReadThrough(s, n, chunk));
      chunkFirst = s;
      chunkCount = n;
    }
    *e = chunk + (s - chunkFirst) * 512 + (i % kEntriesPerSector) * kEntrySize;
    return Result();
  };
  uint32_t i = 0;
  while (i < total) {
    const uint8_t* e;
    EXFAT_TRY(entryAt(i, &e));
    uint8_t type = e[0];
    if (type == kEntryEnd) {
      if (endIndex) *endIndex = i;
      scanFree_ += total - i;
      // From the end marker on everything is unused, so the search for a run continues there and
      // may join free entries just before the marker.
      for (uint32_t k = i; k < total && !found && want; ++k) noteFree(k);
      return Result();
    }
    if (!(type & kEntryInUse)) {
      ++scanFree_;
      noteFree(i);
      ++i;
      continue;
    }
    runLength = 0;
    if (type & kTypeSecondaryBit) {  // a secondary without its primary: left over, skipped
      orphans_.push_back(i);
      ++i;
      continue;
    }
    uint32_t secondaries = e[kFileSecondaryCount];
    if (type == kTypeFile) {
      uint32_t count = 1 + secondaries;
      // A file entry needs at least two secondaries, the stream entry and one name entry, and the
      // set must end inside the folder.
      if (secondaries < 2 || i + count > total) return Result(EIO, "A damaged entry set");
      // The set is copied because its entries may lie in different chunks, and loading the next
      // chunk overwrites the one that earlier pointers refer to.
      std::vector<uint8_t>& set = setBuffer_;
      set.resize(size_t{count} * kEntrySize);
      for (uint32_t k = 0; k < count; ++k) {
        const uint8_t* p;
        EXFAT_TRY(entryAt(i + k, &p));
        if (k > 0 &&
            (p[0] & (kEntryInUse | kTypeSecondaryBit)) != (kEntryInUse | kTypeSecondaryBit)) {
          return Result(EIO, "An entry set is cut short");
        }
        std::memcpy(set.data() + k * kEntrySize, p, kEntrySize);
      }
      if (children && hashFilter_ >= 0 &&
          Get16(set.data() + kEntrySize + kStreamNameHash) != hashFilter_) {
        i += count;  // a lookup decodes only the sets whose name hash matches
        continue;
      }
      if (children) {
        Node node;
        Result r = DecodeSet(set.data(), count, upcase_, &node.record);
        if (!r.ok()) return r;
        node.place = Place{folder->record.firstCluster, i};
        node.entryCount = count;
        children->push_back(std::move(node));
      }
      i += count;
      continue;
    }
    if (type == kTypeBitmap || type == kTypeUpcase || type == kTypeLabel) {
      if (!folder->isRoot) return Result(EIO, "A volume entry outside the root folder");
      ++i;
      continue;
    }
    // Bit 0x20 marks an entry as benign, one that an implementation may pass over without knowing
    // it. Without that bit the folder cannot be interpreted correctly, so the scan stops.
    if (!(type & 0x20)) return Result(EIO, "An unknown critical entry in a folder");
    i += 1 + secondaries;  // a benign primary (volume GUID, vendor) and its secondaries
  }
  return Result();
}

Result Volume::FindChild(Folder* folder, const std::u16string& name, Node* node, bool* found) {
  std::vector<Node> children;
  std::u16string folded = upcase_.Fold(name);
  hashFilter_ = NameHash(reinterpret_cast<const uint16_t*>(folded.data()), folded.size());
  Result scanned = Scan(folder, &children, 0, nullptr, nullptr);
  // The filter is reset before the result is examined; otherwise a failed scan would leave it set,
  // and later listings would lack the names with other hashes.
  hashFilter_ = -1;
  EXFAT_TRY(scanned);
  *found = false;
  for (Node& c : children) {
    // Different names can share a 16-bit hash, so the folded names decide.
    if (c.record.name.size() == name.size() && upcase_.Fold(c.record.name) == folded) {
      *node = std::move(c);
      *found = true;
      Remember(*node);
      return Result();
    }
  }
  return Result();
}

// Adds clusters to a stream until it has `clusters` of them, updating the record and extents in
// memory. The caller still has to set the lengths and write the entry set; until then no set names
// the new clusters.
Result Volume::Extend(Record* r, std::vector<Extent>* extents, uint64_t clusters) {
  uint64_t have = ExtentClusters(*extents);
  if (clusters <= have) return Result();
  if (clusters - have > g_.clusterCount) return Result(ENOSPC, "The volume is full");
  // The last cluster in use, or 0 for an empty stream. It is the starting point for the choice of
  // new clusters and the one the first new run gets linked to.
  uint32_t after = extents->empty() ? 0 : extents->back().first + extents->back().count - 1;
  std::vector<Extent> runs;
  EXFAT_TRY(clusters_.Choose(after, static_cast<uint32_t>(clusters - have), &runs));
  bool folder = r->isFolder();
  // The stream can do without a FAT chain only if all of it is one run. With clusters 10 to 12 in
  // use, after is 12, so a single new run must start at 13. Folders are given a chain in every
  // case.
  bool stayContiguous =
      runs.size() == 1 && !folder && (have == 0 || (r->noFatChain() && runs[0].first == after + 1));
  if (!stayContiguous) {
    // A contiguous stream is described by its start and size alone, so its existing clusters need
    // real links before a further run can be attached.
    if (have && r->noFatChain()) {  // the clusters so far get their chain first
      for (size_t k = 0; k < extents->size(); ++k) {
        const Extent& x = (*extents)[k];
        EXFAT_TRY(clusters_.WriteRun(x.first, x.count));
        if (k > 0) {
          const Extent& p = (*extents)[k - 1];
          EXFAT_TRY(clusters_.SetNext(p.first + p.count - 1, x.first));
        }
      }
    }
    uint32_t last = after;
    for (const Extent& x : runs) {
      EXFAT_TRY(clusters_.WriteRun(x.first, x.count));
      if (last) EXFAT_TRY(clusters_.SetNext(last, x.first));
      last = x.first + x.count - 1;
    }
    r->streamFlags &= static_cast<uint8_t>(~kStreamNoFatChain);
  } else {
    r->streamFlags |= kStreamNoFatChain;
  }
  for (const Extent& x : runs) EXFAT_TRY(clusters_.MarkUsed(x.first, x.count));
  if (have == 0) r->firstCluster = runs[0].first;
  for (const Extent& x : runs) {
    // A run that directly follows the last extent is merged into it: 10 to 12 plus 13 to 14
    // becomes one extent of 5 clusters.
    if (!extents->empty() && extents->back().first + extents->back().count == x.first) {
      extents->back().count += x.count;
    } else {
      extents->push_back(x);
    }
  }
  r->streamFlags |= kStreamAllocationPossible;
  return Result();
}

Result Volume::FreeExtents(const std::vector<Extent>& extents) {
  // This stops at the first failure, with the earlier runs already marked free. The set that named
  // the clusters has to be changed or gone before this call.
  for (const Extent& x : extents) EXFAT_TRY(clusters_.MarkFree(x.first, x.count));
  return Result();
}

Result Volume::GrowFolder(Folder* folder) {
  uint32_t cpb = g_.bytesPerCluster();
  if (folder->bytes + cpb > kMaxDirectoryBytes) return Result(ENOSPC, "The folder is full");
  // Work is done on copies, so the folder in memory keeps its old size and extents if claiming or
  // clearing the cluster fails.
  std::vector<Extent> extents = folder->extents;
  Record r = folder->record;
  uint64_t have = ExtentClusters(extents);
  if (folder->isRoot) r.attributes |= kAttrDirectory;
  EXFAT_TRY(Extend(&r, &extents, have + 1));
  // Exactly one cluster was added, so the last cluster of the last extent is the new one, whether
  // its run was merged or not.
  const Extent& added = extents.back();
  uint32_t cluster = added.first + added.count - 1;
  // The new cluster reads as "no entries" before anything names it.
  std::vector<uint8_t> zeros(cpb, 0);
  uint64_t sector = g_.ClusterSector(cluster);
  // The zeros go straight to the device. Pages cached from an earlier use of this cluster would
  // otherwise hide them from later reads.
  cache_.Forget(sector, g_.sectorsPerCluster());
  if (device_.Write(sector, g_.sectorsPerCluster(), zeros.data()) != 0) {
    return WriteFailed("A folder's new cluster could not be written");
  }
  EXFAT_TRY(cache_.Flush());  // the chain and the bitmap before the entry that names them
  r.dataLength = r.validLength = folder->bytes + cpb;
  folder->record = r;
  folder->extents = extents;
  folder->hintExtent = 0;
  folder->hintBase = 0;
  folder->bytes = r.dataLength;
  // The root has no set to update; its size is simply the length of its chain.
  if (folder->isRoot) return Result();
  Node self;
  self.record = r;
  self.place = folder->place;
  self.entryCount = folder->entryCount;
  // The folder's own set must carry the new size. This can move that set and even make the parent
  // folder grow in turn.
  return RewriteSet(&self);
}

Result Volume::AddSet(Folder* folder, const Record& record, Place* place, uint32_t* entryCount) {
  std::vector<uint8_t> bytes = EncodeSet(record, upcase_);
  uint32_t count = static_cast<uint32_t>(bytes.size() / kEntrySize);
  uint32_t at = UINT32_MAX, end = 0;
  EXFAT_TRY(Scan(folder, nullptr, count, &at, &end));
  // One more cluster may not be enough: a set of 19 entries does not fit in a 512-byte cluster,
  // which holds 16.
  while (at == UINT32_MAX) {
    EXFAT_TRY(GrowFolder(folder));
    EXFAT_TRY(Scan(folder, nullptr, count, &at, &end));
  }
  // If the folder ends at entry 14 and the set needs 3 entries, the run starts at 16. Entries 14
  // and 15 are then filled, and flushed first so that the set is not written behind an end marker.
  if (at > end) {
    // Entries skipped so that the set stays in one sector become unused-but-not-last, or the
    // folder would seem to end before the set.
    uint8_t unused[kEntrySize] = {static_cast<uint8_t>(kTypeFile & ~kEntryInUse)};
    for (uint32_t i = end; i < at; ++i) EXFAT_TRY(WriteEntries(*folder, i, unused, 1));
    EXFAT_TRY(cache_.Flush());
  }
  EXFAT_TRY(WriteEntries(*folder, at, bytes.data(), count));
  *place = Place{folder->record.firstCluster, at};
  *entryCount = count;
  return Result();
}

Result Volume::DeleteSet(const Folder& folder, uint32_t index, uint32_t count) {
  std::vector<uint8_t> bytes(size_t{count} * kEntrySize);
  EXFAT_TRY(ReadEntries(folder, index, count, bytes.data()));
  // Only the in-use bit is cleared, turning a file entry's 0x85 into 0x05. The rest of the entry
  // stays, and the clusters it names are left for the caller to free.
  for (uint32_t i = 0; i < count; ++i) bytes[i * kEntrySize] &= static_cast<uint8_t>(~kEntryInUse);
  return WriteEntries(folder, index, bytes.data(), count);
}

Result Volume::RewriteSet(Node* node) {
  Folder* folder;
  EXFAT_TRY(FolderOf(node->place.folder, &folder));
  std::vector<uint8_t> bytes = EncodeSet(node->record, upcase_);
  uint32_t count = static_cast<uint32_t>(bytes.size() / kEntrySize);
  if (count > node->entryCount) return Result(EIO, "An entry set grew in place");
  const Place old = node->place;
  const uint32_t oldCount = node->entryCount;
  // A set of 3 entries at index 14 ends at 16: 14 / 16 = 0 but 16 / 16 = 1, so it spans two
  // sectors. One at index 13 ends at 15 and does not.
  bool oneSector = old.index / kEntriesPerSector == (old.index + oldCount - 1) / kEntriesPerSector;
  if (!oneSector && count <= kEntriesPerSector) {
    // A set across two sectors cannot change in one write. It moves instead: a copy marked as
    // the one to drop goes to one sector first, then the old set goes (its file entry before the
    // rest), then the mark comes off. An interruption leaves the old set, or the copy.
    Record marked = node->record;
    marked.streamFlags |= kStreamRenameSource;
    Place fresh;
    uint32_t freshCount;
    Result added = AddSet(folder, marked, &fresh, &freshCount);
    if (added.ok()) {
      // The copy has to arrive before the old file entry is switched off, or an interruption could
      // leave the file with no set at all.
      EXFAT_TRY(Point());
      std::vector<uint8_t> first(kEntrySize);
      EXFAT_TRY(ReadEntries(*folder, old.index, 1, first.data()));
      first[0] &= static_cast<uint8_t>(~kEntryInUse);
      EXFAT_TRY(WriteEntries(*folder, old.index, first.data(), 1));
      EXFAT_TRY(Point());
      EXFAT_TRY(DeleteSet(*folder, old.index + 1, oldCount - 1));
      EXFAT_TRY(Point());
      node->place = fresh;
      node->entryCount = freshCount;
      // Open files and cached folders that remember the old place are pointed to the new one, or
      // their next write would land in entries now unused. A file being replaced is skipped since
      // it has no set yet.
      for (OpenFile& f : open_) {
        if (!f.replacing && f.node.place == old)
          f.node.place = fresh, f.node.entryCount = freshCount;
      }
      for (auto& [cluster, f] : folders_) {
        if (!f.isRoot && f.place == old) f.place = fresh, f.entryCount = freshCount;
      }
      // Writes the same set without the mark over the copy. It fits in one sector, and it is left
      // to the caller's next flush.
      return WriteEntries(*folder, fresh.index, bytes.data(), count);
    }
    if (added.code() != ENOSPC) return added;
    // No room for a copy: the set changes where it is.
  }
  // Entries the set no longer needs (a shorter name) become unused.
  bytes.resize(size_t{oldCount} * kEntrySize, 0);
  // The padding above is zero, and a zero type byte would mean the end of the folder and hide
  // whatever follows. A name entry's type without the in-use bit (0x41) reads as merely unused.
  for (uint32_t i = count; i < oldCount; ++i) bytes[i * kEntrySize] = kTypeName & ~kEntryInUse;
  node->entryCount = count;
  return WriteEntries(*folder, old.index, bytes.data(), oldCount);
}

}  // namespace exfat
