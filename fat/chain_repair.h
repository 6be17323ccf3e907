// SPDX-License-Identifier: GPL-3.0-or-later
// Entries that an interrupted rename left on one chain, found by one walk over every folder of
// the volume and mended when it is opened for changes. A rename marks its source entry before
// the target takes the chain (kCaseRenameSource), so of two names on one first cluster the
// marked one is the name being left: it goes, and the chain stays with the other.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fat/partition.h"

struct ChainRepair {
  // The entries removed, each beside the entry that keeps its chain ("/doc.tmp", "/doc").
  std::vector<std::pair<std::string, std::string>> removed;
  // First clusters that more than one entry names where the marks do not tell one name to keep
  // (damage that is not a rename's), left as they are.
  uint32_t leftShared = 0;
  // Marks cleared from entries that share their chain with none (a rename cut short before its
  // target took the chain).
  uint32_t marksCleared = 0;
  bool readFailed = false;  // a folder could not be read to its end: the walk is incomplete
};

// Walks every folder once, linear in the number of entries, and where entries share a first
// cluster and some but not all of them carry the rename-source mark, removes the marked ones
// without freeing a cluster; a mark on an entry that shares its chain with none is cleared.
// true when every change was committed (or none was needed).
bool RepairInterruptedRenames(FatPartition* partition, ChainRepair* repair);
