// SPDX-License-Identifier: GPL-3.0-or-later
#include "fat/chain_repair.h"

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "fat/dir_entry.h"
#include "fat/entry_order.h"

namespace {

// What the walk keeps of an entry with a chain: where its set lies, its mark, its name and the
// folder it is in (an index into the folder paths), some 80 bytes, not a whole FatDirEntry.
struct Named {
  DirPos setStart;
  DirPos shortPos;
  uint32_t folder;
  bool marked;
  std::string name;
};

std::string ChildPath(const std::string& folder, const std::string& name) {
  return (folder == "/" ? "/" : folder + "/") + name;
}

}  // namespace

bool RepairInterruptedRenames(FatPartition* p, ChainRepair* repair) {
  *repair = ChainRepair{};
  // Every entry with a chain, by first cluster. A folder is walked once, however many names it
  // is reached by (two names on one folder are what this looks for).
  std::vector<Named> entries;
  std::unordered_map<uint32_t, std::vector<size_t>> byFirst;
  std::unordered_set<uint32_t> walked;
  std::vector<std::string> folderPaths{"/"};
  std::deque<std::pair<uint32_t, uint32_t>> folders{{0, 0}};  // first cluster, path index
  while (!folders.empty()) {
    auto [folder, pathIndex] = folders.front();
    folders.pop_front();
    FatDirEntry e;
    for (bool more = DirFirstEntry(p, &e, folder); more; more = DirNextEntry(p, &e)) {
      if (IsDotOrRoot(&e)) continue;
      uint32_t first = EntryFirstCluster(&e);
      if (!IsDataCluster(p, first)) continue;
      byFirst[first].push_back(entries.size());
      entries.push_back({e.setStart, e.shortPos, pathIndex,
                         (e.raw[kEntryCaseFlags] & kCaseRenameSource) != 0, e.name});
      if (IsFolder(e) && walked.insert(first).second) {
        folders.emplace_back(first, static_cast<uint32_t>(folderPaths.size()));
        folderPaths.push_back(ChildPath(folderPaths[pathIndex], e.name));
      }
    }
    if (e.readFailed) repair->readFailed = true;
  }
  auto pathOf = [&](const Named& n) { return ChildPath(folderPaths[n.folder], n.name); };
  auto setOf = [](const Named& n) {
    FatDirEntry e{};
    e.setStart = n.setStart;
    e.shortPos = n.shortPos;
    return e;
  };

  bool changed = false;
  bool ok = true;
  for (const auto& [first, group] : byFirst) {
    if (group.size() == 1) {
      const Named& alone = entries[group[0]];
      if (!alone.marked) continue;
      // The byte as it stands now, the mark taken out.
      uint8_t flags;
      const uint32_t sector = SlotSector(p, alone.shortPos);
      const uint32_t offset = static_cast<uint32_t>(alone.shortPos.slot) * 32 + kEntryCaseFlags;
      if (!CacheRead(p->cache, &flags, sector, offset, 1)) {
        ok = false;
        continue;
      }
      flags &= static_cast<uint8_t>(~kCaseRenameSource);
      if (!CacheWrite(p->cache, &flags, sector, offset, 1)) {
        ok = false;
        continue;
      }
      changed = true;
      ++repair->marksCleared;
      continue;
    }
    const Named* kept = nullptr;
    for (size_t i : group) {
      if (!entries[i].marked) kept = &entries[i];
    }
    if (kept == nullptr ||
        std::none_of(group.begin(), group.end(), [&](size_t i) { return entries[i].marked; })) {
      ++repair->leftShared;
      continue;
    }
    for (size_t i : group) {
      const Named& n = entries[i];
      if (!n.marked) continue;
      const FatDirEntry set = setOf(n);
      if (!RemoveEntryInOrder(p, &set) || !FlushChanges(p)) {
        ok = false;
        continue;
      }
      changed = true;
      repair->removed.emplace_back(pathOf(n), pathOf(*kept));
    }
  }
  if (changed && !CommitChanges(p)) ok = false;
  std::sort(repair->removed.begin(), repair->removed.end());
  return ok;
}
