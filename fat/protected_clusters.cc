// SPDX-License-Identifier: GPL-3.0-or-later
#include "fat/protected_clusters.h"

#include <algorithm>

#include "fat/allocation_table.h"

void ProtectClusters(FatPartition* p, uint32_t first, uint32_t last) {
  p->protectedFirst = p->protectedLast = 0;
  if (p->clusterCount == 0) return;
  first = std::max<uint32_t>(first, 2);
  last = std::min<uint32_t>(last, p->clusterCount + 1);
  if (first > last) return;
  p->protectedFirst = first;
  p->protectedLast = last;
  const uint32_t inside = CountProtectedFreeClusters(p);
  p->freeClusters = p->freeClusters > inside ? p->freeClusters - inside : 0;
}

uint32_t CountProtectedFreeClusters(FatPartition* p) {
  if (p->protectedLast == 0) return 0;
  uint32_t free = 0;
  for (uint32_t c = p->protectedFirst; c <= p->protectedLast; ++c) free += FatGet(p, c) == 0;
  return free;
}
