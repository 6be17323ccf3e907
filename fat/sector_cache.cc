// SPDX-License-Identifier: GPL-3.0-or-later
#include "fat/sector_cache.h"

#include <cstring>
#include <new>

namespace {

// true when the page in `s` belongs to the group that is written back first.
bool WrittenFirst(const SectorCache* cache, const CacheSlot* s) {
  bool table = s->sector >= 0 && static_cast<uint32_t>(s->sector) >= cache->tableFirst &&
               static_cast<uint32_t>(s->sector) < cache->tableEnd;
  return table != cache->foldersFirst;
}

bool WriteBack(SectorCache* cache, uint32_t i) {
  CacheSlot* s = cache->slot(i);
  if (WriteSectors(cache->device, static_cast<uint32_t>(s->sector), 1, cache->page(i)) != 0) {
    return false;
  }
  s->dirty = 0;
  return true;
}

// Before page i is written back: unless it belongs to the first group itself, every dirty page
// of the first group goes first. false when one of those write-backs failed.
bool WriteBackEarlierPages(SectorCache* cache, uint32_t i) {
  if (WrittenFirst(cache, cache->slot(i))) return true;
  for (uint32_t j = 0; j < cache->pageCount; ++j) {
    CacheSlot* s = cache->slot(j);
    if (s->dirty && WrittenFirst(cache, s) && !WriteBack(cache, j)) return false;
  }
  return true;
}

// The slot holding `sector` after a hit or a fill, or -1 when the device failed.
int64_t FetchPage(SectorCache* cache, uint32_t sector) {
  int64_t victim = -1;
  bool victimEmpty = false;
  for (uint32_t i = 0; i < cache->pageCount; ++i) {
    CacheSlot* s = cache->slot(i);
    if (s->sector >= 0 && static_cast<uint32_t>(s->sector) == sector) {
      ++s->useCount;
      return i;
    }
    if (s->sector < 0) {
      victim = i;  // the last empty slot wins
      victimEmpty = true;
    } else if (!victimEmpty && (victim < 0 || s->useCount < cache->slot(victim)->useCount)) {
      victim = i;
    }
  }
  CacheSlot* s = cache->slot(static_cast<uint32_t>(victim));
  uint8_t* page = cache->page(static_cast<uint32_t>(victim));
  if (s->sector >= 0 && s->dirty) {
    if (!WriteBackEarlierPages(cache, static_cast<uint32_t>(victim))) return -1;
    if (!WriteBack(cache, static_cast<uint32_t>(victim))) return -1;
  }
  if (ReadSectors(cache->device, sector, 1, page) != 0) {
    // The page may hold part of the new sector now: it holds nothing any more, never the old
    // sector's label over other bytes (the old sector was clean, so nothing is lost).
    *s = CacheSlot{-1, 0, 0};
    WipeMemory(page, kSectorSize);
    return -1;
  }
  ++s->useCount;
  s->sector = static_cast<int32_t>(sector);
  return victim;
}

bool Holds(const CacheSlot* s, uint32_t first, uint32_t count) {
  if (s->sector < 0) return false;
  uint32_t sector = static_cast<uint32_t>(s->sector);
  return sector >= first && uint64_t{sector} < uint64_t{first} + count;
}

}  // namespace

SectorCache* CreateSectorCache(SectorDevice* device, uint32_t pageCount) {
  if (pageCount < 2) pageCount = 2;
  SectorCache* cache = new (std::nothrow) SectorCache;
  if (cache == nullptr) return nullptr;
  try {
    cache->slots.Reset(size_t{pageCount} * sizeof(CacheSlot));
    cache->pages.Reset(size_t{pageCount} * kSectorSize);
  } catch (const std::bad_alloc&) {
    delete cache;
    return nullptr;
  }
  cache->device = device;
  cache->pageCount = pageCount;
  for (uint32_t i = 0; i < pageCount; ++i) *cache->slot(i) = CacheSlot{-1, 0, 0};
  return cache;
}

void DestroySectorCache(SectorCache* cache) {
  if (cache == nullptr) return;
  FlushSectorCache(cache);
  delete cache;  // the buffers wipe themselves
}

bool CacheRead(SectorCache* cache, void* destination, uint32_t sector, uint32_t offset,
               uint32_t length) {
  if (uint64_t{offset} + length > kSectorSize) return false;
  int64_t i = FetchPage(cache, sector);
  if (i < 0) return false;
  if (length > 0) std::memcpy(destination, cache->page(static_cast<uint32_t>(i)) + offset, length);
  return true;
}

bool CacheWrite(SectorCache* cache, const void* source, uint32_t sector, uint32_t offset,
                uint32_t length) {
  if (uint64_t{offset} + length > kSectorSize) return false;
  int64_t i = FetchPage(cache, sector);
  if (i < 0) return false;
  if (length > 0) std::memcpy(cache->page(static_cast<uint32_t>(i)) + offset, source, length);
  cache->slot(static_cast<uint32_t>(i))->dirty = 1;
  return true;
}

bool CacheEraseWrite(SectorCache* cache, const void* source, uint32_t sector, uint32_t offset,
                     uint32_t length) {
  if (uint64_t{offset} + length > kSectorSize) return false;
  int64_t i = FetchPage(cache, sector);
  if (i < 0) return false;
  uint8_t* page = cache->page(static_cast<uint32_t>(i));
  std::memset(page, 0, kSectorSize);
  if (length > 0) std::memcpy(page + offset, source, length);
  cache->slot(static_cast<uint32_t>(i))->dirty = 1;
  return true;
}

bool FlushSectorCache(SectorCache* cache) {
  for (bool firstGroup : {true, false}) {
    for (uint32_t i = 0; i < cache->pageCount; ++i) {
      CacheSlot* s = cache->slot(i);
      if (WrittenFirst(cache, s) != firstGroup) continue;
      if (s->dirty && !WriteBack(cache, i)) return false;
      s->useCount = 0;
    }
  }
  return true;
}

void CacheSetTableRange(SectorCache* cache, uint32_t first, uint32_t count) {
  cache->tableFirst = first;
  cache->tableEnd = first + count;
}

bool CachePrepareDirectRead(SectorCache* cache, uint32_t first, uint32_t count) {
  for (uint32_t i = 0; i < cache->pageCount; ++i) {
    CacheSlot* s = cache->slot(i);
    if (!s->dirty || !Holds(s, first, count)) continue;
    if (!WriteBackEarlierPages(cache, i) || !WriteBack(cache, i)) return false;
  }
  return true;
}

void CachePrepareDirectWrite(SectorCache* cache, uint32_t first, uint32_t count) {
  for (uint32_t i = 0; i < cache->pageCount; ++i) {
    CacheSlot* s = cache->slot(i);
    if (!Holds(s, first, count)) continue;
    s->sector = -1;
    s->dirty = 0;
    WipeMemory(cache->page(i), kSectorSize);
  }
}
