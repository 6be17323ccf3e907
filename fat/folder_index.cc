// SPDX-License-Identifier: GPL-3.0-or-later
#include "fat/folder_index.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fat/allocation_table.h"
#include "platform/secure_memory.h"

namespace {

// Answers name and free-slot questions about FAT folders from memory. UseFolderIndex finds or
// builds one FolderIndex per folder and registers it in the partition's FolderIndexes, whose maps
// and entry count must change together. A lookup hashes the case-folded name, gathers the slots
// filed under that hash and compares the names themselves, since a hash match proves nothing.
// After a folder write the IndexNote functions bring the index up to date, or drop it when
// positions do not fit. Dropping frees the index, so a FolderIndex pointer must not be used after
// a call that may drop or evict it.
constexpr uint32_t kSlotsPerSector = kSectorSize / 32;
constexpr uint32_t kMaxIndexedFolders = 1024;

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Must fold exactly as FoldedEqual compares: two names that are equal there but hash differently
// here would never meet in a probe, and an existing name would be reported missing.
size_t FoldedHash(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = AsciiLower(c);
  return std::hash<std::string>{}(folded);
}

bool FoldedEqual(std::string_view a, std::string_view b) {
  return EqualIgnoringAsciiCase(a.data(), a.size(), b.data(), b.size());
}

struct IndexedEntry {
  uint32_t setStart = 0;  // slot numbers count from the folder's first slot
  uint8_t shortName[11] = {};
  uint8_t caseFlags = 0;
  std::string longName;  // empty: the entry is known by its 8.3 name alone

  // Rebuilds the text from the 11 stored bytes with the rest of the entry zero, so the case flags
  // play no part; Shown puts them back because they belong to the displayed form.
  std::string ShortText() const {
    uint8_t raw[32] = {};
    std::memcpy(raw, shortName, 11);
    return ShortNameText(raw);
  }
  // The name as listed: the long name, or the 8.3 name as shown.
  std::string Shown() const {
    if (!longName.empty()) return longName;
    uint8_t raw[32] = {};
    std::memcpy(raw, shortName, 11);
    raw[kEntryCaseFlags] = caseFlags;
    return ShortNameDisplay(raw);
  }
};

}  // namespace

// One folder's names and slot map. Slot numbers run through the whole chain, so `used` has
// slotCount elements, and each slot listed in `byName` must have its record in `entries`, because
// lookups fetch it with at(), which throws on a missing key.
struct FolderIndex {
  uint32_t folder = 0;          // first cluster, 0 = the fixed FAT12/16 root area
  std::vector<uint32_t> chain;  // the folder's clusters in order (empty for the fixed area)
  // The inverse of `chain`: chain[chainPosition[c]] == c. It turns a disk position into a slot
  // number and also exposes loops while a chain is followed.
  std::unordered_map<uint32_t, uint32_t> chainPosition;
  uint32_t slotCount = 0;
  std::vector<uint8_t> used;  // per slot: 1 = not free (anything but a deleted mark before the end)
  uint32_t end = 0;           // the end marker's slot; slotCount when the folder has none
  uint32_t firstFree = 0;     // no slot before it is free
  std::unordered_map<uint32_t, IndexedEntry> entries;  // by the slot of the short entry
  std::unordered_multimap<size_t, uint32_t> byName;    // folded name hash -> short entry slot
  std::unordered_map<std::string, uint32_t>
      aliasNext;  // alias stem -> first number not known taken
  uint64_t lastUse = 0;

  FolderIndex() = default;
  FolderIndex(const FolderIndex&) = delete;
  FolderIndex& operator=(const FolderIndex&) = delete;
  // The names are overwritten here, while the maps are still whole; once the members are destroyed
  // their memory is released with whatever it holds.
  ~FolderIndex() {
    for (auto& [slot, entry] : entries) {
      WipeMemory(entry.longName.data(), entry.longName.size());
      WipeMemory(entry.shortName, sizeof entry.shortName);
    }
    for (auto& [stem, next] : aliasNext) WipeMemory(const_cast<char*>(stem.data()), stem.size());
  }
};

struct FolderIndexes {
  std::unordered_map<uint32_t, std::unique_ptr<FolderIndex>> byFolder;
  // Lets a change be traced to its folder from any cluster of the chain, not just the first. The
  // fixed root area has no clusters and is entered under key 0.
  std::unordered_map<uint32_t, uint32_t> folderOfCluster;  // chain cluster -> folder
  // The sum of entries.size() over all registered indexes, kept by hand so that Evict need not add
  // it up.
  uint32_t entryCount = 0;
  // Counts uses, not time: UseFolderIndex stamps each index with the next value, so the smallest
  // lastUse is the one used longest ago.
  uint64_t clock = 0;
};

// The delete has to stand where FolderIndexes is a complete type; the header does not define it.
void FolderIndexesDeleter::operator()(FolderIndexes* indexes) const { delete indexes; }

namespace {

uint32_t SlotsPerCluster(const FatPartition* p) { return p->bytesPerCluster / 32; }

// The slot number of `pos` in the index's folder; false when the index does not hold its cluster.
bool SlotNumber(const FatPartition* p, const FolderIndex* index, const DirPos& pos,
                uint32_t* number) {
  // A negative slot is refused before the cast below would turn it into a huge number.
  if (pos.slot < 0) return false;
  // With 512-byte sectors there are 16 slots in each, so sector 2, slot 3 gives 2 * 16 + 3 = 35.
  uint32_t within = pos.sector * kSlotsPerSector + static_cast<uint32_t>(pos.slot);
  if (index->folder == 0) {
    if (pos.cluster != 0) return false;
    *number = within;
  } else {
    auto at = index->chainPosition.find(pos.cluster);
    if (at == index->chainPosition.end()) return false;
    *number = at->second * SlotsPerCluster(p) + within;
  }
  // Callers index `used` with the result, so a number past the end must fail. The number has been
  // written even then and must not be relied on.
  return *number < index->slotCount;
}

// The inverse of SlotNumber; `number` must be below slotCount, which is not checked. With 512-byte
// sectors and 4 KiB clusters (128 slots), number 300 is in chain[2] with 44 slots before it there,
// so sector 2, slot 12.
DirPos PosOfSlot(const FatPartition* p, const FolderIndex* index, uint32_t number) {
  if (index->folder == 0) {
    return DirPos{0, number / kSlotsPerSector, static_cast<int32_t>(number % kSlotsPerSector)};
  }
  const uint32_t perCluster = SlotsPerCluster(p);
  const uint32_t within = number % perCluster;
  return DirPos{index->chain[number / perCluster], within / kSlotsPerSector,
                static_cast<int32_t>(within % kSlotsPerSector)};
}

// Files the slot under both names, so that either finds the entry. When the two hashes agree, as
// for "readme.txt" shown for a stored "README.TXT", one key serves both.
void AddKeys(FolderIndex* index, uint32_t slot, const IndexedEntry& entry) {
  const size_t shown = FoldedHash(entry.Shown());
  const size_t stored = FoldedHash(entry.ShortText());
  index->byName.emplace(shown, slot);
  if (stored != shown) index->byName.emplace(stored, slot);
}

// Finds the keys by hashing the entry's present names, so it must run before those names are wiped
// or replaced. Keys left behind would lead later lookups to the wrong entry or to none.
void RemoveKeys(FolderIndex* index, uint32_t slot, const IndexedEntry& entry) {
  for (size_t key : {FoldedHash(entry.Shown()), FoldedHash(entry.ShortText())}) {
    auto [first, last] = index->byName.equal_range(key);
    for (auto at = first; at != last;) {
      // erase() invalidates the erased iterator, so the loop continues from the one it returns.
      at = at->second == slot ? index->byName.erase(at) : std::next(at);
    }
  }
}

// The entries whose folded names may equal `text` (a hash probe), in folder order.
std::vector<uint32_t> Candidates(const FolderIndex* index, std::string_view text) {
  std::vector<uint32_t> slots;
  auto [first, last] = index->byName.equal_range(FoldedHash(text));
  for (auto at = first; at != last; ++at) slots.push_back(at->second);
  // The multimap keeps equal keys in no useful order. Slot numbers rise with position in the
  // folder, so sorting them lets callers take the first match in folder order.
  std::sort(slots.begin(), slots.end());
  slots.erase(std::unique(slots.begin(), slots.end()), slots.end());
  return slots;
}

// Removes every trace of the index, then frees it. `folder` is taken by value because callers pass
// the field of the very index being destroyed.
void Drop(FatPartition* p, uint32_t folder) {
  FolderIndexes* all = p->folderIndexes.get();
  if (all == nullptr) return;
  auto at = all->byFolder.find(folder);
  if (at == all->byFolder.end()) return;
  FolderIndex* index = at->second.get();
  all->entryCount -= static_cast<uint32_t>(index->entries.size());
  if (index->folder == 0) all->folderOfCluster.erase(0);
  for (uint32_t c : index->chain) all->folderOfCluster.erase(c);
  all->byFolder.erase(at);
}

FolderIndex* IndexHolding(FatPartition* p, uint32_t cluster) {
  FolderIndexes* all = p->folderIndexes.get();
  if (all == nullptr) return nullptr;
  auto at = all->folderOfCluster.find(cluster);
  if (at == all->folderOfCluster.end()) return nullptr;
  return all->byFolder.at(at->second).get();
}

// Appends the clusters the folder's chain has gained since the index last looked. false: a
// table sector could not be read or the chain loops.
bool FollowChainGrowth(FatPartition* p, FolderIndexes* all, FolderIndex* index) {
  // The fixed root area has no chain and cannot grow.
  if (index->folder == 0) return true;
  for (;;) {
    uint32_t next;
    if (!FatGetChecked(p, index->chain.back(), &next)) return false;
    if (!IsDataCluster(p, next)) break;
    // A cluster already in this chain means a loop; one held by another index means two folders
    // share it, and folderOfCluster can name just one owner. The size test bounds the walk in any
    // case.
    if (index->chainPosition.count(next) != 0 || all->folderOfCluster.count(next) != 0 ||
        index->chain.size() > p->clusterCount) {
      return false;
    }
    index->chainPosition.emplace(next, static_cast<uint32_t>(index->chain.size()));
    index->chain.push_back(next);
    // Entered at once, together with `chain`, so that if a later link fails the caller's Drop
    // still removes the clusters added so far.
    all->folderOfCluster.emplace(next, index->folder);
  }
  index->slotCount = static_cast<uint32_t>(index->chain.size()) * SlotsPerCluster(p);
  index->used.resize(index->slotCount, 0);
  return true;
}

// Sees every slot the folder walk reads.
class SlotRecorder final : public SlotObserver {
 public:
  SlotRecorder(const FatPartition* p, FolderIndex* index) : p_(p), index_(index) {}
  void Slot(const DirPos& pos, const uint8_t* slot) override {
    uint32_t number;
    // A slot outside the chain as Build followed it means the walk and the index disagree about
    // the folder, so the recording is given up as a whole.
    if (!SlotNumber(p_, index_, pos, &number)) {
      lost_ = true;
      return;
    }
    if (endSeen_) lost_ = true;  // the walk went on past an end marker
    if (slot[0] == 0x00) {
      endSeen_ = true;
      index_->end = number;
      return;
    }
    index_->used[number] = slot[0] != 0xE5;
  }
  bool lost() const { return lost_; }
  bool endSeen() const { return endSeen_; }

 private:
  const FatPartition* p_;
  FolderIndex* index_;
  bool endSeen_ = false;
  bool lost_ = false;
};

// Makes an index without registering it: `all` is only consulted, so a failure at any point
// returns nullptr and leaves nothing to undo. UseFolderIndex does the registering.
std::unique_ptr<FolderIndex> Build(FatPartition* p, FolderIndexes* all, uint32_t folder) {
  auto index = std::make_unique<FolderIndex>();
  index->folder = folder;
  if (folder == 0) {
    // A FAT32 root is an ordinary cluster chain, so there is no fixed area to measure.
    if (p->fatType == kFat32) return nullptr;
    // The fixed root fills the sectors up to the first data sector: 32 sectors of 16 slots make
    // 512.
    index->slotCount = (p->firstDataSector - p->rootDirStart) * kSlotsPerSector;
  } else {
    if (!IsDataCluster(p, folder) || all->folderOfCluster.count(folder) != 0) return nullptr;
    index->chainPosition.emplace(folder, 0);
    index->chain.push_back(folder);
    index->slotCount = SlotsPerCluster(p);
    // The clusters are entered in folderOfCluster only once the index stands.
    for (;;) {
      uint32_t next;
      if (!FatGetChecked(p, index->chain.back(), &next)) return nullptr;
      if (!IsDataCluster(p, next)) break;
      if (index->chainPosition.count(next) != 0 || all->folderOfCluster.count(next) != 0 ||
          index->chain.size() > p->clusterCount) {
        return nullptr;
      }
      index->chainPosition.emplace(next, static_cast<uint32_t>(index->chain.size()));
      index->chain.push_back(next);
    }
    index->slotCount = static_cast<uint32_t>(index->chain.size()) * SlotsPerCluster(p);
  }
  // Has to be sized before the walk, since the recorder writes into it by slot number.
  index->used.assign(index->slotCount, 0);
  SlotRecorder recorder(p, index.get());
  FatDirEntry e;
  // One walk fills both halves: the recorder notes the state of the slots as they are read, while
  // the loop collects the entries they form.
  bool more = DirFirstEntry(p, &e, folder, &recorder);
  for (; more && !recorder.lost(); more = DirNextEntry(p, &e, &recorder)) {
    uint32_t shortSlot, setStart;
    if (!SlotNumber(p, index.get(), e.shortPos, &shortSlot) ||
        !SlotNumber(p, index.get(), e.setStart, &setStart) ||
        index->entries.size() >= kMaxIndexedEntries) {
      return nullptr;
    }
    IndexedEntry entry;
    entry.setStart = setStart;
    std::memcpy(entry.shortName, e.raw, 11);
    entry.caseFlags = e.raw[kEntryCaseFlags];
    // A set that starts before its short entry has long-name slots. When both are the same slot,
    // longName stays empty and the 8.3 name is used.
    if (setStart != shortSlot) entry.longName = e.name;
    // Must come before the move below, which leaves `entry` without its long name to hash.
    AddKeys(index.get(), shortSlot, entry);
    index->entries.emplace(shortSlot, std::move(entry));
  }
  // The walk also ends when a sector cannot be read. An index of the part seen so far would call
  // the remaining names missing, so it is discarded.
  if (e.readFailed || recorder.lost()) return nullptr;
  if (!recorder.endSeen()) index->end = index->slotCount;
  while (index->firstFree < index->end && index->used[index->firstFree]) ++index->firstFree;
  return index;
}

// Drops the indexes used longest ago (never `keep`) until the bounds hold.
void Evict(FolderIndexes* all, FatPartition* p, const FolderIndex* keep) {
  // Each round scans all indexes for the smallest lastUse and drops that one. Pointers to indexes
  // other than `keep` may be dead afterwards.
  while (all->entryCount > kMaxIndexedEntries || all->byFolder.size() > kMaxIndexedFolders) {
    const FolderIndex* oldest = nullptr;
    for (const auto& [folder, index] : all->byFolder) {
      if (index.get() != keep && (oldest == nullptr || index->lastUse < oldest->lastUse)) {
        oldest = index.get();
      }
    }
    // Only `keep` is left; without this return the loop would never end while a bound is still
    // exceeded.
    if (oldest == nullptr) return;
    Drop(p, oldest->folder);
  }
}

// Reads the short entry at `slot` into a FatDirEntry as a walk would return it. 1: done; 0: the
// slot no longer holds the entry the index records (the index is dropped); -1: unreadable.
int ReadIndexed(FatPartition* p, FolderIndex* index, uint32_t slot, const IndexedEntry& indexed,
                FatDirEntry* entry) {
  const DirPos pos = PosOfSlot(p, index, slot);
  uint8_t raw[32];
  if (!CacheRead(p->cache, raw, SlotSector(p, pos), static_cast<uint32_t>(pos.slot) * 32, 32)) {
    return -1;
  }
  // Comparing the 11 name bytes catches a slot that was deleted (its first byte is then 0xE5) or
  // given to another entry since it was indexed.
  if (std::memcmp(raw, indexed.shortName, 11) != 0) {
    // This also destroys `indexed`, which lives inside the index, so the caller must leave both
    // alone after a 0.
    Drop(p, index->folder);
    return 0;
  }
  std::memcpy(entry->raw, raw, 32);
  entry->shortPos = pos;
  entry->setStart = PosOfSlot(p, index, indexed.setStart);
  const std::string name = indexed.longName.empty() ? ShortNameDisplay(raw) : indexed.longName;
  // A name too long for the field is cut, and the zero fill after it keeps the text terminated.
  const size_t n = std::min(name.size(), sizeof entry->name - 1);
  std::memcpy(entry->name, name.data(), n);
  std::memset(entry->name + n, 0, sizeof entry->name - n);
  entry->hops = index->folder == 0 ? 0 : index->chainPosition.at(pos.cluster);
  entry->readFailed = false;
  return 1;
}

}  // namespace

FolderIndex* UseFolderIndex(FatPartition* p, uint32_t folder) {
  // On FAT32 the root can be named by 0 or by its first cluster; mapping both to one key prevents
  // a second index of the same chain.
  if (folder == 0) folder = p->rootCluster;
  if (!p->folderIndexes) p->folderIndexes.reset(new FolderIndexes);
  FolderIndexes* all = p->folderIndexes.get();
  auto at = all->byFolder.find(folder);
  FolderIndex* index;
  if (at != all->byFolder.end()) {
    index = at->second.get();
  } else {
    std::unique_ptr<FolderIndex> built = Build(p, all, folder);
    // The failure is not remembered, so the next call for this folder tries the build again.
    if (!built) return nullptr;
    // Taken before ownership moves into the map; moving the unique_ptr does not move the index
    // itself.
    index = built.get();
    if (folder == 0) all->folderOfCluster.emplace(0, 0);
    for (uint32_t c : index->chain) all->folderOfCluster.emplace(c, folder);
    all->entryCount += static_cast<uint32_t>(index->entries.size());
    all->byFolder.emplace(folder, std::move(built));
    // The new index still has lastUse 0 and would look like the oldest, so it is passed as the one
    // to keep.
    Evict(all, p, index);
  }
  index->lastUse = ++all->clock;
  return index;
}

bool IndexFind(FatPartition* p, FolderIndex* index, const char* name, size_t length,
               bool folderOnly, FatDirEntry* entry, FolderSearch* result) {
  const std::string_view text(name, length);
  const std::vector<uint32_t> slots = Candidates(index, text);
  // An exact match wins; otherwise the first one that ignores case, in folder order.
  for (bool exact : {true, false}) {
    for (uint32_t slot : slots) {
      const IndexedEntry& indexed = index->entries.at(slot);
      const std::string shown = indexed.Shown();
      const std::string stored = indexed.ShortText();
      const bool matches = exact ? (shown == text || stored == text)
                                 : (FoldedEqual(shown, text) || FoldedEqual(stored, text));
      if (!matches) continue;
      FatDirEntry candidate;
      const int read = ReadIndexed(p, index, slot, indexed, &candidate);
      // The index and `indexed` are gone by now, so the loop must not go on.
      if (read == 0) return false;
      if (read < 0) {
        entry->readFailed = true;
        *result = FolderSearch::kReadFailed;
        return true;
      }
      // A file of this name does not end a search for a folder; later candidates, and the pass
      // that ignores case, still get their turn.
      if (folderOnly && !(candidate.raw[kEntryAttributes] & kAttrFolder)) continue;
      *entry = candidate;
      *result = FolderSearch::kFound;
      return true;
    }
  }
  *result = FolderSearch::kMissing;
  return true;
}

bool IndexHasExactName(FolderIndex* index, const char* text) {
  // The probe ignores case, so the candidates include names that differ only in case; the
  // comparison below sorts them out. It works from memory alone, without reading the folder.
  for (uint32_t slot : Candidates(index, text)) {
    const IndexedEntry& indexed = index->entries.at(slot);
    if (indexed.Shown() == text || indexed.ShortText() == text) return true;
  }
  return false;
}

bool IndexNameExists(FatPartition* p, FolderIndex* index, const char* name, const DirPos* skip) {
  uint32_t skipped = UINT32_MAX;
  // SlotNumber may have written a number even though it failed, so the value is set back to one
  // that matches no slot. A `skip` in another folder thus excludes nothing.
  if (skip != nullptr && !SlotNumber(p, index, *skip, &skipped)) skipped = UINT32_MAX;
  for (uint32_t slot : Candidates(index, name)) {
    if (slot == skipped) continue;
    const IndexedEntry& indexed = index->entries.at(slot);
    if (FoldedEqual(indexed.Shown(), name) || FoldedEqual(indexed.ShortText(), name)) return true;
  }
  return false;
}

bool IndexAliasTaken(FolderIndex* index, const std::string& text) {
  for (uint32_t slot : Candidates(index, text)) {
    const IndexedEntry& indexed = index->entries.at(slot);
    // An 8.3 name has at most 8 + 1 + 3 = 12 characters. A long name short enough to look like
    // one, such as "report~1.txt", blocks that alias too, even if its own stored 8.3 name is
    // different.
    const std::string shown = indexed.Shown();
    if (FoldedEqual(indexed.ShortText(), text) || (shown.size() <= 12 && FoldedEqual(shown, text)))
      return true;
  }
  return false;
}

uint32_t IndexFirstAliasNumber(FolderIndex* index, const std::string& key) {
  auto at = index->aliasNext.find(key);
  // A stem not seen yet starts at 1.
  return at == index->aliasNext.end() ? 1 : at->second;
}

void IndexNoteAliasNumber(FolderIndex* index, const std::string& key, uint32_t number) {
  // A new stem starts at 0 here, so noting 1 makes its next number 2. The value never goes down:
  // with 5 stored, noting 3 changes nothing and noting 5 gives 6.
  uint32_t& next = index->aliasNext[key];
  if (next <= number) next = number + 1;
}

DirPos IndexRoomStart(FatPartition* p, FolderIndex* index, uint32_t needed) {
  uint32_t run = 0;
  // Slots before firstFree are all in use, so skipping them cannot miss a run.
  for (uint32_t i = index->firstFree; i < index->end; ++i) {
    if (index->used[i]) {
      run = 0;
      continue;
    }
    // `i` is the last slot of the run. With three slots needed and 7, 8 and 9 free, the count is
    // reached at 9 and the run starts at 9 + 1 - 3 = 7.
    if (++run == needed) return PosOfSlot(p, index, i + 1 - run);
  }
  // A run that reaches the end marker goes on past it.
  const uint32_t start = index->end - run;
  // With the end marker at 20 and slots 18 and 19 free, the start is 18. In a completely full
  // folder `start` equals slotCount, which is no slot at all, so the last one is returned instead.
  if (start < index->slotCount) return PosOfSlot(p, index, start);
  return PosOfSlot(p, index, index->slotCount - 1);
}

void IndexNoteAdded(FatPartition* p, uint32_t folder, const FatDirEntry* entry) {
  if (folder == 0) folder = p->rootCluster;
  FolderIndexes* all = p->folderIndexes.get();
  if (all == nullptr) return;
  auto at = all->byFolder.find(folder);
  if (at == all->byFolder.end()) return;
  FolderIndex* index = at->second.get();
  uint32_t setStart, shortSlot;
  // The write may have linked a new cluster to the folder, and slots in it have no number until
  // the chain has been followed, so this comes first. A reversed set or an already indexed short
  // slot shows that the index is out of step.
  if (!FollowChainGrowth(p, all, index) || !SlotNumber(p, index, entry->setStart, &setStart) ||
      !SlotNumber(p, index, entry->shortPos, &shortSlot) || setStart > shortSlot ||
      index->entries.count(shortSlot) != 0) {
    Drop(p, folder);
    return;
  }
  for (uint32_t i = setStart; i <= shortSlot; ++i) index->used[i] = 1;
  // A set placed at the end has the slot after it as the new end marker.
  if (shortSlot >= index->end) index->end = std::min(shortSlot + 1, index->slotCount);
  while (index->firstFree < index->end && index->used[index->firstFree]) ++index->firstFree;
  IndexedEntry indexed;
  indexed.setStart = setStart;
  std::memcpy(indexed.shortName, entry->raw, 11);
  indexed.caseFlags = entry->raw[kEntryCaseFlags];
  if (setStart != shortSlot) indexed.longName = entry->name;
  // Hashes the names before the next line moves them away.
  AddKeys(index, shortSlot, indexed);
  index->entries.emplace(shortSlot, std::move(indexed));
  ++all->entryCount;
  Evict(all, p, index);
}

void IndexNoteRemoved(FatPartition* p, const FatDirEntry* entry) {
  // The caller gives no folder; it is found through the cluster that holds the short entry.
  FolderIndex* index = IndexHolding(p, entry->shortPos.cluster);
  if (index == nullptr) return;
  uint32_t setStart, shortSlot;
  auto at = index->entries.end();
  if (SlotNumber(p, index, entry->setStart, &setStart) &&
      SlotNumber(p, index, entry->shortPos, &shortSlot)) {
    at = index->entries.find(shortSlot);
  }
  // A different set start means the index recorded another set here, and freeing slots by it would
  // be wrong. When no record was found, the first test succeeds and setStart, possibly never
  // assigned, is not read.
  if (at == index->entries.end() || at->second.setStart != setStart) {
    Drop(p, index->folder);
    return;
  }
  // Goes before the wipe and the erase, as the keys are computed from the names still in the
  // record.
  RemoveKeys(index, shortSlot, at->second);
  WipeMemory(at->second.longName.data(), at->second.longName.size());
  index->entries.erase(at);
  --p->folderIndexes->entryCount;
  for (uint32_t i = setStart; i <= shortSlot; ++i) index->used[i] = 0;
  // Keeps the rule that no slot before firstFree is free: with firstFree at 12, removing slots 5
  // to 7 moves it back to 5. `end` stays, since the freed slots lie before the marker.
  index->firstFree = std::min(index->firstFree, setStart);
  index->aliasNext.clear();  // the numbers below a stem's next one may not all be taken now
}

void IndexNoteRenamed(FatPartition* p, const FatDirEntry* entry, const char* name,
                      const uint8_t* shortRaw) {
  FolderIndex* index = IndexHolding(p, entry->shortPos.cluster);
  if (index == nullptr) return;
  uint32_t shortSlot;
  auto at = index->entries.end();
  if (SlotNumber(p, index, entry->shortPos, &shortSlot)) at = index->entries.find(shortSlot);
  if (at == index->entries.end()) {
    Drop(p, index->folder);
    return;
  }
  IndexedEntry& indexed = at->second;
  // The old keys have to go while the old name and case flags are still in the record; the new
  // ones are added after both are replaced.
  RemoveKeys(index, shortSlot, indexed);
  WipeMemory(indexed.longName.data(), indexed.longName.size());
  indexed.caseFlags = shortRaw[kEntryCaseFlags];
  // The set keeps its slots, so whether it has a long name is read from its layout, not from the
  // new name.
  indexed.longName = indexed.setStart != shortSlot ? std::string(name) : std::string();
  AddKeys(index, shortSlot, indexed);
  // The old name may have been what blocked an alias number, so the remembered numbers no longer
  // hold.
  index->aliasNext.clear();
}

void DropFolderIndexAt(FatPartition* p, const DirPos& pos) {
  if (FolderIndex* index = IndexHolding(p, pos.cluster)) Drop(p, index->folder);
}

void DropFolderIndexOfCluster(FatPartition* p, uint32_t cluster) {
  // Covers a partition with no indexes yet and one whose indexes have all been dropped.
  if (!p->folderIndexes || p->folderIndexes->folderOfCluster.empty()) return;
  if (FolderIndex* index = IndexHolding(p, cluster)) Drop(p, index->folder);
}

// Destroys all the indexes, wiping their names, and with them every FolderIndex pointer handed
// out. The next UseFolderIndex starts a new set.
void DropFolderIndexes(FatPartition* p) { p->folderIndexes.reset(); }

// Asking does not create the set of indexes: before the first use the answer is simply 0.
uint32_t IndexedEntryCount(const FatPartition* p) {
  return p->folderIndexes ? p->folderIndexes->entryCount : 0;
}

uint32_t IndexedFolderCount(const FatPartition* p) {
  return p->folderIndexes ? static_cast<uint32_t>(p->folderIndexes->byFolder.size()) : 0;
}
