// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/secure_memory.h"

#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace {

// The kernel keeps one lock flag per page, not a count: the second of two buffers on a page
// would unlock the first one's bytes too. Every page therefore carries a count of the locked
// ranges that touch it; it is locked when the count leaves 0 and unlocked when it returns to 0.
struct PageLocks {
  std::mutex mutex;
  std::unordered_map<uintptr_t, uint32_t> counts;  // page address -> ranges touching it
};

PageLocks& Locks() {
  static PageLocks* locks = new PageLocks;  // never destroyed: buffers may outlive statics
  return *locks;
}

uintptr_t PageSize() {
  static const uintptr_t size = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

// Calls `change(first, length)` for each run of consecutive pages of [address, address + length)
// whose count moves from 0 (when locking) or back to 0 (when unlocking).
template <typename Change>
void Adjust(const void* address, size_t length, bool lock, Change change) {
  const uintptr_t page = PageSize();
  const uintptr_t begin = reinterpret_cast<uintptr_t>(address) & ~(page - 1);
  const uintptr_t end = reinterpret_cast<uintptr_t>(address) + length;
  PageLocks& locks = Locks();
  std::lock_guard<std::mutex> hold(locks.mutex);
  uintptr_t runStart = 0;
  uintptr_t runEnd = 0;
  for (uintptr_t p = begin; p < end; p += page) {
    bool flips = false;
    if (lock) {
      flips = locks.counts[p]++ == 0;
    } else {
      auto found = locks.counts.find(p);
      if (found == locks.counts.end()) continue;  // never locked here
      if (--found->second == 0) {
        locks.counts.erase(found);
        flips = true;
      }
    }
    if (!flips) continue;
    if (runEnd == p) {
      runEnd += page;
    } else {
      if (runEnd != runStart) change(reinterpret_cast<void*>(runStart), runEnd - runStart);
      runStart = p;
      runEnd = p + page;
    }
  }
  if (runEnd != runStart) change(reinterpret_cast<void*>(runStart), runEnd - runStart);
}

}  // namespace

void LockMemory(const void* address, size_t length) {
  if (address == nullptr || length == 0) return;
  Adjust(address, length, true, [](void* first, size_t bytes) { (void)mlock(first, bytes); });
}

void UnlockMemory(const void* address, size_t length) {
  if (address == nullptr || length == 0) return;
  Adjust(address, length, false, [](void* first, size_t bytes) { (void)munlock(first, bytes); });
}

void WipeMemory(void* address, size_t length) {
  if (address != nullptr && length != 0) explicit_bzero(address, length);
}
