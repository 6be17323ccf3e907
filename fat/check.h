// SPDX-License-Identifier: GPL-3.0-or-later
// A consistency check of a mounted FAT volume, and the repair of what an interrupted change can
// leave. The check only reads: one pass over the allocation table, one walk over every folder
// (each folder once, its chain followed at most as far as the volume has clusters).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "fat/partition.h"

enum class FatProblemKind {
  kCrossLinked,    // a cluster on the chains of two entries
  kLoop,           // a chain that comes back to one of its own clusters
  kPastVolume,     // a first cluster, or a link, outside the volume's clusters
  kFreeInChain,    // a chain that runs into a free cluster
  kSizeMismatch,   // a file's chain is shorter or longer than its size needs
  kBadName,        // a short name with bytes FAT does not allow
  kLostClusters,   // clusters in use that no entry's chain reaches
  kUnreadable,     // a folder or table sector that could not be read
};

struct FatProblem {
  FatProblemKind kind;
  std::string path;  // the entry, "/" for the volume as a whole
  std::string text;  // what is wrong, in English
};

struct FatCheckReport {
  std::vector<FatProblem> problems;
  uint32_t files = 0;
  uint32_t folders = 0;
  uint32_t usedClusters = 0;   // reached by entries
  uint32_t lostClusters = 0;   // in use, reached by none
  uint32_t lostChains = 0;     // of those, the first clusters of their chains
  bool clean() const { return problems.empty(); }
};

// Checks the volume; *report lists every problem found. Nothing is written.
void CheckFat(FatPartition* partition, FatCheckReport* report);

struct FatRepairReport {
  uint32_t freedClusters = 0;   // lost clusters freed
  uint32_t removedNames = 0;    // names an interrupted rename left on another's chain
};

// Repairs what a kill can leave: frees the lost clusters `report` found, and removes the names
// that an interrupted rename left on another entry's chain (fat/chain_repair.h). Everything else
// is left as it is. true when every change was committed.
bool RepairFat(FatPartition* partition, const FatCheckReport& report, FatRepairReport* repaired);
