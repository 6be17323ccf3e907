// SPDX-License-Identifier: GPL-3.0-or-later
#include "fat/check.h"

#include <cstring>
#include <deque>
#include <unordered_set>
#include <vector>

#include "fat/allocation_table.h"
#include "fat/chain_repair.h"
#include "fat/dir_entry.h"

namespace {

constexpr uint32_t kNoOwner = 0xFFFFFFFF;

std::string ChildPath(const std::string& folder, const std::string& name) {
  return (folder == "/" ? "/" : folder + "/") + name;
}

// Bytes a short name may not hold (besides those below 0x20 and lower-case letters).
bool ForbiddenShortNameByte(uint8_t byte) {
  return byte < 0x20 || (byte >= 'a' && byte <= 'z') ||
         std::strchr("\"*+,./:;<=>?[\\]|", byte) != nullptr;
}

bool BadShortName(const uint8_t* raw) {
  for (int i = 0; i < 11; ++i) {
    const uint8_t byte = raw[i];
    if (i == 0 && byte == 0x05) continue;  // stands for 0xE5
    if (i == 0 && byte == ' ') return true;
    if (byte != ' ' && ForbiddenShortNameByte(byte)) return true;
  }
  return false;
}

// The walk's state: who owns each cluster, and the problems found.
struct Walk {
  FatPartition* p;
  FatCheckReport* report;
  std::vector<uint32_t> owner;  // per cluster (index cluster - 2): the entry number, or kNoOwner
  std::vector<std::string> paths;  // by entry number

  void Problem(FatProblemKind kind, const std::string& path, const std::string& text) {
    report->problems.push_back({kind, path, text});
  }

  // Follows the chain from `first` for the entry `path`, claiming its clusters; the number of
  // clusters on it. false when the chain is broken (past the volume, a loop, a free cluster or a
  // cross-link), each reported.
  bool Claim(uint32_t first, const std::string& path, uint32_t* length) {
    const uint32_t id = static_cast<uint32_t>(paths.size());
    paths.push_back(path);
    *length = 0;
    uint32_t cluster = first;
    for (;;) {
      if (!IsDataCluster(p, cluster)) {
        Problem(FatProblemKind::kPastVolume, path,
                "its chain leads to cluster " + std::to_string(cluster) +
                    ", outside the volume's clusters");
        return false;
      }
      uint32_t& mine = owner[cluster - 2];
      if (mine == id) {
        Problem(FatProblemKind::kLoop, path,
                "its chain comes back to cluster " + std::to_string(cluster));
        return false;
      }
      if (mine != kNoOwner) {
        Problem(FatProblemKind::kCrossLinked, path,
                "shares cluster " + std::to_string(cluster) + " with " + paths[mine]);
        return false;
      }
      uint32_t next = 0;
      if (!FatGetChecked(p, cluster, &next)) {
        Problem(FatProblemKind::kUnreadable, path, "a table sector of its chain cannot be read");
        return false;
      }
      if (next == 0) {
        Problem(FatProblemKind::kFreeInChain, path,
                "its chain runs into the free cluster " + std::to_string(cluster));
        return false;
      }
      mine = id;
      ++*length;
      ++report->usedClusters;
      if (next == EndOfChain) return true;
      cluster = next;
    }
  }
};

}  // namespace

void CheckFat(FatPartition* p, FatCheckReport* report) {
  *report = FatCheckReport{};
  Walk walk{p, report, std::vector<uint32_t>(p->clusterCount, kNoOwner), {}};
  std::unordered_set<uint32_t> walked;
  std::deque<std::pair<uint32_t, std::string>> folders{{0, "/"}};
  if (p->rootCluster != 0) {
    uint32_t length = 0;
    walk.Claim(p->rootCluster, "/", &length);
    walked.insert(p->rootCluster);
  }
  while (!folders.empty()) {
    auto [folder, path] = folders.front();
    folders.pop_front();
    ++report->folders;
    FatDirEntry e;
    for (bool more = DirFirstEntry(p, &e, folder); more; more = DirNextEntry(p, &e)) {
      if (IsDotOrRoot(&e)) continue;
      if ((EntryAttributes(&e) & kAttrVolumeLabel) != 0 && !IsFolder(e)) continue;
      const std::string child = ChildPath(path, e.name);
      if (BadShortName(e.raw)) {
        walk.Problem(FatProblemKind::kBadName, child,
                     "its short name \"" + ShortNameText(e.raw) + "\" holds bytes FAT does not allow");
      }
      const uint32_t first = EntryFirstCluster(&e);
      const uint32_t size = EntrySize(&e);
      if (first == 0) {
        if (!IsFolder(e) && size != 0) {
          walk.Problem(FatProblemKind::kSizeMismatch, child,
                       "its size is " + std::to_string(size) + " bytes but it has no clusters");
        }
        if (IsFolder(e)) {
          walk.Problem(FatProblemKind::kPastVolume, child, "a folder without clusters");
        } else {
          ++report->files;
        }
        continue;
      }
      uint32_t length = 0;
      const bool whole = walk.Claim(first, child, &length);
      if (IsFolder(e)) {
        if (whole && walked.insert(first).second) folders.emplace_back(first, child);
        continue;
      }
      ++report->files;
      const uint64_t needed = (uint64_t{size} + p->bytesPerCluster - 1) / p->bytesPerCluster;
      if (whole && needed != length) {
        walk.Problem(FatProblemKind::kSizeMismatch, child,
                     "its size needs " + std::to_string(needed) + " clusters, its chain has " +
                         std::to_string(length));
      }
    }
    if (e.readFailed) walk.Problem(FatProblemKind::kUnreadable, path, "the folder cannot be read to its end");
  }
  // Lost clusters: in use, owned by none. A lost chain starts at one that no other lost cluster
  // links to.
  std::vector<bool> linkedTo(p->clusterCount, false);
  std::vector<uint32_t> lost;
  for (uint32_t c = 2; c < p->clusterCount + 2; ++c) {
    uint32_t next = 0;
    if (!FatGetChecked(p, c, &next)) {
      walk.Problem(FatProblemKind::kUnreadable, "/", "a table sector cannot be read");
      break;
    }
    if (next == 0 || walk.owner[c - 2] != kNoOwner) continue;
    lost.push_back(c);
    if (next != EndOfChain && IsDataCluster(p, next)) linkedTo[next - 2] = true;
  }
  for (uint32_t c : lost) {
    ++report->lostClusters;
    if (!linkedTo[c - 2]) ++report->lostChains;
  }
  if (!lost.empty()) {
    walk.Problem(FatProblemKind::kLostClusters, "/",
                 std::to_string(report->lostClusters) + " clusters in " +
                     std::to_string(report->lostChains) + " chains are in use but no entry reaches them");
  }
}

bool RepairFat(FatPartition* p, const FatCheckReport& report, FatRepairReport* repaired) {
  *repaired = FatRepairReport{};
  bool ok = true;
  ChainRepair renames;
  if (!RepairInterruptedRenames(p, &renames)) ok = false;
  repaired->removedNames = static_cast<uint32_t>(renames.removed.size());
  if (report.lostClusters == 0) return ok;
  // The lost clusters are found again here, after the rename repair: every cluster in use that
  // no entry reaches now.
  FatCheckReport scratch;
  Walk claims{p, &scratch, std::vector<uint32_t>(p->clusterCount, kNoOwner), {}};
  {
    std::unordered_set<uint32_t> walked;
    std::deque<uint32_t> folders{0};
    if (p->rootCluster != 0) {
      uint32_t length = 0;
      claims.Claim(p->rootCluster, "/", &length);
    }
    while (!folders.empty()) {
      const uint32_t folder = folders.front();
      folders.pop_front();
      FatDirEntry e;
      for (bool more = DirFirstEntry(p, &e, folder); more; more = DirNextEntry(p, &e)) {
        if (IsDotOrRoot(&e)) continue;
        const uint32_t first = EntryFirstCluster(&e);
        if (first == 0) continue;
        // Cross-linked chains claim what they reach before they stop: nothing they reach is
        // freed.
        uint32_t length = 0;
        const bool whole = claims.Claim(first, e.name, &length);
        if (IsFolder(e) && whole && walked.insert(first).second) folders.push_back(first);
      }
      if (e.readFailed) return false;  // a folder unread could own any cluster
    }
  }
  for (uint32_t c = 2; c < p->clusterCount + 2; ++c) {
    uint32_t next = 0;
    if (!FatGetChecked(p, c, &next)) return false;
    if (next == 0 || claims.owner[c - 2] != kNoOwner) continue;
    if (!FatSet(p, c, 0)) {
      ok = false;
      continue;
    }
    ++repaired->freedClusters;
  }
  p->pendingRelease = true;
  if (!CommitChanges(p)) ok = false;
  return ok;
}
