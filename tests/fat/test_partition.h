// SPDX-License-Identifier: GPL-3.0-or-later
// The partition a test's path-level engine calls work on: the one it mounted last through
// MountTestPartition, so that table-driven cases need not carry it.
#pragma once
#include "fat/mount.h"

inline FatPartition*& TestPartition() {
  static FatPartition* partition = nullptr;
  return partition;
}

inline FatPartition* MountTestPartition(SectorDevice* device, uint32_t pageCount) {
  return TestPartition() = MountPartition(device, pageCount);
}
