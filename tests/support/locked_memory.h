// SPDX-License-Identifier: GPL-3.0-or-later
// Whether the kernel keeps a page of this process locked in RAM, read from /proc/self/smaps.
#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

// The "lo" flag of the mapping that holds `address`.
inline bool PageLocked(const void* address) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    uintptr_t from = 0, to = 0;
    char dash = 0;
    std::istringstream head(line);
    if (head >> std::hex >> from >> dash >> to && dash == '-' && line.find(':') > line.find(' ')) {
      inside = a >= from && a < to;
      continue;
    }
    if (inside && line.rfind("VmFlags:", 0) == 0) return line.find(" lo") != std::string::npos;
  }
  return false;
}

// The sanitizer builds intercept mlock and ignore it: no test that watches locks is built there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VL_MLOCK_IGNORED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VL_MLOCK_IGNORED 1
#endif
#endif

// Whether a lock taken here shows in the page flags: not where mlock is ignored (above), nor
// where the kernel refuses locks (RLIMIT_MEMLOCK). Then there is nothing to observe.
inline bool LocksObservable() {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* p = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return false;
  const bool observable = mlock(p, page) == 0 && PageLocked(p);
  munlock(p, page);
  munmap(p, page);
  return observable;
}
