#include "fat/chain_repair.h"

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "fat/dir_entry.h"
#include "fat/entry_order.h"

namespace {

struct Named {
  FatDirEntry entry;
  std::string path;
};

std::string ChildPath(const std::string& folder, const char* name) {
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
  std::deque<std::pair<uint32_t, std::string>> folders{{0, "/"}};
  while (!folders.empty()) {
    auto [folder, path] = folders.front();
    folders.pop_front();
    FatDirEntry e;
    for (bool more = DirFirstEntry(p, &e, folder); more; more = DirNextEntry(p, &e)) {
      if (IsDotOrRoot(&e)) continue;
      uint32_t first = EntryFirstCluster(&e);
      if (!IsDataCluster(p, first)) continue;
      byFirst[first].push_back(entries.size());
      entries.push_back({e, ChildPath(path, e.name)});
      if (IsFolder(e) && walked.insert(first).second)
        folders.emplace_back(first, entries.back().path);
    }
    if (e.readFailed) repair->readFailed = true;
  }

  bool changed = false;
  bool ok = true;
  for (const auto& [first, group] : byFirst) {
    if (group.size() == 1) {
      const FatDirEntry& alone = entries[group[0]].entry;
      if (!(alone.raw[kEntryCaseFlags] & kCaseRenameSource)) continue;
      const uint8_t flags = alone.raw[kEntryCaseFlags] & static_cast<uint8_t>(~kCaseRenameSource);
      if (!CacheWrite(p->cache, &flags, SlotSector(p, alone.shortPos),
                      static_cast<uint32_t>(alone.shortPos.slot) * 32 + kEntryCaseFlags, 1)) {
        ok = false;
        continue;
      }
      changed = true;
      ++repair->marksCleared;
      continue;
    }
    const Named* kept = nullptr;
    for (size_t i : group) {
      if (!(entries[i].entry.raw[kEntryCaseFlags] & kCaseRenameSource)) kept = &entries[i];
    }
    if (kept == nullptr || std::all_of(group.begin(), group.end(), [&](size_t i) {
          return &entries[i] == kept ||
                 !(entries[i].entry.raw[kEntryCaseFlags] & kCaseRenameSource);
        })) {
      ++repair->leftShared;
      continue;
    }
    for (size_t i : group) {
      const Named& n = entries[i];
      if (!(n.entry.raw[kEntryCaseFlags] & kCaseRenameSource)) continue;
      if (!RemoveEntryInOrder(p, &n.entry) || !FlushChanges(p)) {
        ok = false;
        continue;
      }
      changed = true;
      repair->removed.emplace_back(n.path, kept->path);
    }
  }
  if (changed && !CommitChanges(p)) ok = false;
  std::sort(repair->removed.begin(), repair->removed.end());
  return ok;
}
