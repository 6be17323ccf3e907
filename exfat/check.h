// SPDX-License-Identifier: GPL-3.0-or-later
// A consistency check of a mounted exFAT volume, and the repair of what an interrupted change can
// leave. The check only reads: every folder once from the root, each stream's clusters (a FAT
// chain, or a contiguous run for NoFatChain streams) claimed once, then the allocation bitmap
// against the claims.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace exfat {

enum class ProblemKind {
  kCrossLinked,   // a cluster on the streams of two entries
  kLoop,          // a chain that comes back to one of its own clusters
  kPastVolume,    // a first cluster, a link or a run outside the cluster heap
  kFreeInChain,   // a stream on a cluster the bitmap says is free
  kSizeMismatch,  // the lengths against each other or against the stream's clusters
  kBadChecksum,   // an entry set whose checksum does not match
  kBadSet,        // an entry set without its stream extension or name entries
  kBadName,       // a name with characters exFAT does not allow
  kLostClusters,  // clusters the bitmap marks in use that no stream reaches
  kUnreadable,    // a folder, FAT or bitmap sector that could not be read
};

struct CheckProblem {
  ProblemKind kind;
  std::string path;  // the entry, "/" for the volume as a whole
  std::string text;  // what is wrong, in English
};

struct CheckReport {
  std::vector<CheckProblem> problems;
  uint32_t files = 0;
  uint32_t folders = 0;
  uint32_t usedClusters = 0;  // reached by streams (the bitmap, up-case table and root included)
  std::vector<uint32_t> lostClusters;  // in use in the bitmap, reached by none
  // Folders not walked (their clusters broken) and sets not decoded: what they name is unknown,
  // so lost clusters are not freed while there are any.
  uint32_t unknownStreams = 0;
  bool clean() const { return problems.empty(); }
};

}  // namespace exfat
