// SPDX-License-Identifier: GPL-3.0-or-later
#include "exfat/meta_cache.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace exfat {

// Caches single 512-byte sectors in a fixed array of at least 16 slots, where slot i owns page i
// and index_ maps a sector to its slot. Read and Write both go through Fetch, which finds the
// sector or takes over a clean slot; Write only marks the page dirty. WriteSlot is where pages
// reach the device, called from Flush and WriteBackRange. dirtyCount_ must match the number of
// dirty slots exactly, because Fetch relies on it to know that a clean slot exists.
MetaCache::MetaCache(SectorDevice& device, uint32_t pageCount)
    : device_(device),
      pages_(size_t{std::max<uint32_t>(pageCount, 16)} * 512),
      slots_(std::max<uint32_t>(pageCount, 16)) {}

Result MetaCache::WriteSlot(Slot* slot) {
  // The hook is moved out before it runs, so a write-back it causes itself does not call it again.
  // If it fails it is armed again and the page stays dirty.
  if (beforeWrite_) {
    std::function<Result()> hook = std::move(beforeWrite_);
    beforeWrite_ = nullptr;
    Result r = hook();
    if (!r.ok()) {
      beforeWrite_ = std::move(hook);
      return r;
    }
  }
  if (device_.Write(slot->sector, 1, Page(slot)) != 0) {
    return Result(EIO, "A metadata sector could not be written");
  }
  slot->dirty = false;
  --dirtyCount_;
  return Result();
}

MetaCache::Slot* MetaCache::Fetch(uint64_t sector, bool fill, Result* failure) {
  auto it = index_.find(sector);
  if (it != index_.end()) return &slots_[it->second];
  // A victim: the next clean or empty slot from the hand; when all are dirty, flush first.
  if (dirtyCount_ == slots_.size()) {
    *failure = Flush();
    if (!failure->ok()) return nullptr;
  }
  Slot* victim = nullptr;
  // Takes slots in turn. The check above guarantees a slot that is not dirty, so victim is never
  // null after the loop.
  for (size_t n = 0; n < slots_.size(); ++n) {
    Slot* s = &slots_[hand_];
    hand_ = (hand_ + 1) % slots_.size();
    if (!s->dirty) {
      victim = s;
      break;
    }
  }
  // The old mapping goes before the page is overwritten; after a failed read the slot is simply
  // empty, and no stale sector number points at it.
  if (victim->used) index_.erase(victim->sector);
  victim->used = false;
  uint8_t* page = Page(victim);
  if (fill) {
    if (device_.Read(sector, 1, page) != 0) {
      std::memset(page, 0, 512);
      *failure = Result(EIO, "A metadata sector could not be read");
      return nullptr;
    }
  } else {
    std::memset(page, 0, 512);
  }
  victim->sector = sector;
  victim->used = true;
  index_[sector] = static_cast<uint32_t>(victim - slots_.data());
  return victim;
}

Result MetaCache::Read(uint64_t sector, uint32_t offset, void* destination, uint32_t length) {
  Result failure;
  Slot* s = Fetch(sector, true, &failure);
  if (s == nullptr) return failure;
  std::memcpy(destination, Page(s) + offset, length);
  return Result();
}

Result MetaCache::Write(uint64_t sector, uint32_t offset, const void* source, uint32_t length) {
  Result failure;
  // A write of the whole sector skips the device read, since nothing of the old content survives.
  Slot* s = Fetch(sector, offset != 0 || length != 512, &failure);
  if (s == nullptr) return failure;
  std::memcpy(Page(s) + offset, source, length);
  if (!s->dirty) {
    s->dirty = true;
    ++dirtyCount_;
  }
  return Result();
}

Result MetaCache::ReadThrough(uint64_t first, uint32_t count, uint8_t* buffer) {
  if (device_.Read(first, count, buffer) != 0)
    return Result(EIO, "A metadata sector could not be read");
  if (index_.empty()) return Result();
  for (const Slot& s : slots_) {
    // Subtracting after the >= test avoids computing first + count, which could overflow.
    if (s.used && s.sector >= first && s.sector - first < count) {
      std::memcpy(buffer + (s.sector - first) * 512,
                  pages_.data() + size_t(&s - slots_.data()) * 512, 512);
    }
  }
  return Result();
}

Result MetaCache::Flush() {
  if (dirtyCount_ == 0) return Result();
  std::vector<Slot*> dirty;
  for (Slot& s : slots_) {
    if (s.dirty) dirty.push_back(&s);
  }
  std::sort(dirty.begin(), dirty.end(),
            [](const Slot* a, const Slot* b) { return a->sector < b->sector; });
  for (Slot* s : dirty) EXFAT_TRY(WriteSlot(s));
  return Result();
}

void MetaCache::Forget(uint64_t first, uint64_t count) {
  if (index_.empty()) return;
  for (Slot& s : slots_) {
    if (s.used && s.sector >= first && s.sector - first < count) {
      // Must come before the slot is reset, which clears the dirty flag.
      if (s.dirty) --dirtyCount_;
      index_.erase(s.sector);
      s = Slot{};
      std::memset(Page(&s), 0, 512);
    }
  }
}

Result MetaCache::WriteBackRange(uint64_t first, uint64_t count) {
  if (dirtyCount_ == 0) return Result();
  for (Slot& s : slots_) {
    if (s.dirty && s.sector >= first && s.sector - first < count) EXFAT_TRY(WriteSlot(&s));
  }
  return Result();
}

void MetaCache::DropAll() {
  index_.clear();
  for (Slot& s : slots_) s = Slot{};
  pages_.Wipe();
  dirtyCount_ = 0;
}

}  // namespace exfat
