// SPDX-License-Identifier: GPL-3.0-or-later
// A write-back cache of the metadata sectors (FAT, allocation bitmap, folders). Pages are locked
// in RAM and wiped on release.
//
// Write order. Dirty pages reach the device only at Flush (all of them, in sector order) or when
// every page is dirty and a new one is needed (the same full flush). The operations place their
// Flush calls as ordering points: allocation (FAT and bitmap) before the entry set that names the
// clusters, the entry set before the bitmap frees the old clusters. Between two ordering points
// an operation dirties pages of one group only, so no early write crosses a point.
#pragma once
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "exfat/result.h"
#include "platform/secure_buffer.h"
#include "volume/sector_device.h"

namespace exfat {

class MetaCache {
 public:
  MetaCache(SectorDevice& device, uint32_t pageCount);
  MetaCache(const MetaCache&) = delete;
  MetaCache& operator=(const MetaCache&) = delete;

  // Copies bytes [offset, offset + length) of `sector` (within one sector). EIO when the page
  // cannot be read.
  Result Read(uint64_t sector, uint32_t offset, void* destination, uint32_t length);
  // Copies them in and marks the page dirty. Same results.
  Result Write(uint64_t sector, uint32_t offset, const void* source, uint32_t length);
  // Reads sectors [first, first + count) from the device in one transfer, with the cached copies
  // (newer) laid over them; writes nothing back. EIO when the device read fails.
  Result ReadThrough(uint64_t first, uint32_t count, uint8_t* buffer);
  // Writes back every dirty page in sector order. EIO on the first failed write (that page and
  // the later ones stay dirty).
  Result Flush();
  // Before writing [first, first + count) directly: forgets any cached copy (superseded).
  void Forget(uint64_t first, uint64_t count);
  // Before reading [first, first + count) directly: writes back dirty copies of those sectors.
  Result WriteBackRange(uint64_t first, uint64_t count);
  bool HasDirty() const { return dirtyCount_ > 0; }
  // Runs `hook` once before the next write-back (the volume's dirty flag goes first); a failing
  // hook fails that write-back. Re-armed by calling again.
  void BeforeNextWrite(std::function<Result()> hook) { beforeWrite_ = std::move(hook); }
  // Forgets every page, dirty ones included (after a failure that leaves the volume read-only).
  void DropAll();

 private:
  struct Slot {
    uint64_t sector = 0;
    bool used = false;
    bool dirty = false;
  };
  // The slot holding `sector`, filled from the device when `fill`. nullptr with *failure set.
  Slot* Fetch(uint64_t sector, bool fill, Result* failure);
  uint8_t* Page(const Slot* slot) { return pages_.data() + size_t(slot - slots_.data()) * 512; }
  Result WriteSlot(Slot* slot);

  SectorDevice& device_;
  SecureBuffer pages_;
  std::vector<Slot> slots_;
  std::unordered_map<uint64_t, uint32_t> index_;
  uint32_t hand_ = 0;
  uint32_t dirtyCount_ = 0;
  std::function<Result()> beforeWrite_;
};

}  // namespace exfat
