// SPDX-License-Identifier: GPL-3.0-or-later
// A small write-back cache of whole 512-byte plaintext sectors in front of a SectorDevice.
// Page memory and the slot table are locked in RAM and wiped on release.
//
// Write-back order. Pages of sectors inside the table range are table pages, all others folder
// pages. With `foldersFirst`, no dirty table page reaches the device while a dirty folder page is
// still waiting; without it, no dirty folder page is written while a dirty table page waits. This
// holds for flushes (the first group of pages in slot order, then the other), for evictions (a
// dirty victim of the second group first makes every dirty page of the first group clean) and for
// the write-backs before direct reads. The victim chosen on a miss is never affected. Without a
// table range (the default) every page is a folder page and pages go in slot order.
#pragma once
#include <cstdint>

#include "platform/secure_buffer.h"
#include "volume/sector_device.h"

struct CacheSlot {
  int32_t sector;     // device sector held by the page, -1 when empty
  uint32_t useCount;  // hits and fills since the last flush
  uint8_t dirty;      // 1 when the page is newer than the device
};

struct SectorCache {
  SectorDevice* device = nullptr;
  uint32_t pageCount = 0;
  SecureBuffer slots;       // pageCount CacheSlot records
  SecureBuffer pages;       // pageCount x 512 bytes, page i at i x 512
  uint32_t tableFirst = 0;  // table range [tableFirst, tableEnd), see above
  uint32_t tableEnd = 0;
  bool foldersFirst = false;  // folder pages go before table pages (else the other way round)

  CacheSlot* slot(uint32_t i) { return reinterpret_cast<CacheSlot*>(slots.data()) + i; }
  uint8_t* page(uint32_t i) { return pages.data() + size_t{i} * kSectorSize; }
};

// New cache with max(pageCount, 2) empty pages, or nullptr when memory is short.
SectorCache* CreateSectorCache(SectorDevice* device, uint32_t pageCount);
// Flushes (stopping at the first failed write-back), wipes and frees the cache. nullptr is ignored.
void DestroySectorCache(SectorCache* cache);

// Copies `length` bytes from byte `offset` of `sector`. false: offset + length > 512, or the
// page could not be fetched (nothing copied; a page whose fill failed is left empty).
bool CacheRead(SectorCache* cache, void* destination, uint32_t sector, uint32_t offset,
               uint32_t length);
// Copies `length` bytes into `sector` at `offset` and marks the page dirty. Same results.
bool CacheWrite(SectorCache* cache, const void* source, uint32_t sector, uint32_t offset,
                uint32_t length);
// As CacheWrite, but the rest of the sector becomes zero.
bool CacheEraseWrite(SectorCache* cache, const void* source, uint32_t sector, uint32_t offset,
                     uint32_t length);
// Writes back every dirty page in slot order, within the write-back order above; true when all
// write-backs worked. A failure stops the flush and leaves that page and every one after it
// untouched (still dirty).
bool FlushSectorCache(SectorCache* cache);

// Sectors [first, first + count) hold the allocation tables (every copy).
void CacheSetTableRange(SectorCache* cache, uint32_t first, uint32_t count);

// Coherency with direct device transfers over sectors [first, first + count):
// before reading them directly, write back any dirty cached copy (false if a write-back failed);
bool CachePrepareDirectRead(SectorCache* cache, uint32_t first, uint32_t count);
// before writing them directly, drop any cached copy, dirty or not (it is superseded).
void CachePrepareDirectWrite(SectorCache* cache, uint32_t first, uint32_t count);
