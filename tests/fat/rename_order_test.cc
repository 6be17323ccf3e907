// SPDX-License-Identifier: GPL-3.0-or-later
// Renames killed at every device write, on each FAT type: a rename over an existing file (the
// save pattern of editors: write "doc.tmp", rename it over "doc"), over it from another folder,
// a folder over an empty one, a move and a change of letter case. At every write the target name
// holds its old contents or its new ones and no name is missing; the repair of the next open for
// changes leaves no chain with two names. And the repair itself: what it removes, what it leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "fat/chain_repair.h"
#include "fat/dir_entry.h"
#include "fat/entry_write.h"
#include "fat/path_ops.h"
#include "tests/fat/engine_helpers.h"
#include "tests/fat/engine_volume.h"
#include "tests/support/fat_images.h"
#include "volume/plain_device.h"
#include "tests/fat/test_partition.h"

namespace {

const std::string kOld = PatternBytes(2600, 41);   // "/doc" before
const std::string kNew = PatternBytes(4100, 42);   // "/doc.tmp", the new contents
const std::string kMoved = PatternBytes(900, 43);  // "/dir/new.bin"
const std::string kKeep = PatternBytes(1700, 44);  // "/dir/keep.txt", never touched
const std::string kLeaf = PatternBytes(300, 45);   // "/tree/leaf.txt"

// Every file of the tree (exact names as stored) with its bytes; folders end in "/".
std::map<std::string, std::string> Contents() {
  std::map<std::string, int64_t> tree;
  EXPECT_TRUE(EngineTree("/", &tree));
  std::map<std::string, std::string> out;
  for (const auto& [path, size] : tree) {
    std::string bytes;
    if (size >= 0) EXPECT_TRUE(EngineReadFile(path, &bytes)) << path;
    out[path] = bytes;
  }
  return out;
}

// Clusters that more than one entry of the tree reaches, following every chain; and (`marks`)
// how many entries carry the rename-source mark.
int SharedClusters(FatPartition* p, int* marks = nullptr) {
  if (marks != nullptr) *marks = 0;
  std::map<uint32_t, int> owners;
  std::vector<uint32_t> folders{0};
  std::map<uint32_t, bool> walked;
  while (!folders.empty()) {
    uint32_t folder = folders.back();
    folders.pop_back();
    FatDirEntry e;
    for (bool more = DirFirstEntry(p, &e, folder); more; more = DirNextEntry(p, &e)) {
      if (IsDotOrRoot(&e)) continue;
      if (marks != nullptr && (e.raw[kEntryCaseFlags] & kCaseRenameSource)) ++*marks;
      uint32_t c = EntryFirstCluster(&e);
      if (IsFolder(e) && IsDataCluster(p, c) && !walked[c]) {
        walked[c] = true;
        folders.push_back(c);
      }
      for (uint32_t steps = 0; IsDataCluster(p, c) && steps <= p->clusterCount; ++steps) {
        ++owners[c];
        c = FatGet(p, c);
      }
    }
  }
  int shared = 0;
  for (const auto& [cluster, count] : owners) shared += count > 1;
  return shared;
}

struct RenameCase {
  const char* name;
  const char* from;
  const char* to;
  bool replacing;  // FatRenameReplacing, else FatRename
  // The tree once the rename is done, from the tree before it.
  void (*complete)(std::map<std::string, std::string>* tree);
};

void MoveKey(std::map<std::string, std::string>* t, const std::string& from,
             const std::string& to) {
  std::map<std::string, std::string> moved;
  for (const auto& [path, bytes] : *t) {
    if (path == from || path.starts_with(from + "/")) {
      moved[to + path.substr(from.size())] = bytes;
    } else {
      moved[path] = bytes;
    }
  }
  *t = moved;
}

const RenameCase kCases[] = {
    {"rename over", "/doc.tmp", "/doc", true,
     [](auto* t) {
       t->erase("/doc");
       MoveKey(t, "/doc.tmp", "/doc");
     }},
    {"rename over from another folder", "/dir/new.bin", "/doc", true,
     [](auto* t) {
       t->erase("/doc");
       MoveKey(t, "/dir/new.bin", "/doc");
     }},
    {"folder over an empty folder", "/tree", "/empty", true,
     [](auto* t) {
       t->erase("/empty/");
       MoveKey(t, "/tree/", "/empty/");
       MoveKey(t, "/tree", "/empty");
     }},
    {"move", "/doc.tmp", "/dir/a much longer name than before.tmp", false,
     [](auto* t) { MoveKey(t, "/doc.tmp", "/dir/a much longer name than before.tmp"); }},
    {"case only", "/doc.tmp", "/Doc.TMP", false,
     [](auto* t) { MoveKey(t, "/doc.tmp", "/Doc.TMP"); }},
    // A set across two folder sectors cannot take the name in one write: a new set replaces it.
    {"case only, set across two sectors", "/far/straddling long.txt", "/far/Straddling LONG.txt",
     false, [](auto* t) { MoveKey(t, "/far/straddling long.txt", "/far/Straddling LONG.txt"); }},
};

void Populate(FatPartition* p) {
  FatError error = 0;
  ASSERT_EQ(FatMkdir(error, TestPartition(), "/dir"), 0);
  ASSERT_EQ(FatMkdir(error, TestPartition(), "/tree"), 0);
  ASSERT_EQ(FatMkdir(error, TestPartition(), "/empty"), 0);
  ASSERT_TRUE(EngineWriteFile("/doc", kOld));
  ASSERT_TRUE(EngineWriteFile("/doc.tmp", kNew));
  ASSERT_TRUE(EngineWriteFile("/dir/new.bin", kMoved));
  ASSERT_TRUE(EngineWriteFile("/dir/keep.txt", kKeep));
  ASSERT_TRUE(EngineWriteFile("/tree/leaf.txt", kLeaf));
  // "." and ".." and six sets of two slots, then a set of three in slots 14 to 16.
  ASSERT_EQ(FatMkdir(error, TestPartition(), "/far"), 0);
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(EngineWriteFile("/far/f" + std::to_string(i), ""));
  ASSERT_TRUE(EngineWriteFile("/far/straddling long.txt", kLeaf));
  FatDirEntry e;
  ASSERT_TRUE(LookupPath(p, &e, "/far/straddling long.txt"));
  ASSERT_NE(SlotSector(p, e.setStart), SlotSector(p, e.shortPos));
}

// The name a rename leaves (or its new one) with its contents: the key of `tree` that is `path`
// as a file or as a folder.
bool Has(const std::map<std::string, std::string>& tree, const std::string& path) {
  return tree.count(path) != 0 || tree.count(path + "/") != 0;
}

bool SamePosition(const DirPos& a, const DirPos& b) {
  return a.cluster == b.cluster && a.sector == b.sector && a.slot == b.slot;
}

bool IsFolderKey(const std::map<std::string, std::string>& tree, const std::string& path) {
  return tree.count(path + "/") != 0;
}

class RenameKillTest : public ::testing::TestWithParam<int> {};

TEST_P(RenameKillTest, EveryWriteLeavesTheTargetOldOrNewAndTheRepairMendsTwoNames) {
  for (const RenameCase& c : kCases) {
    int kills = 0, missing = 0, repaired = 0, sharedAfterOpen = 0;
    uint32_t k = 1;
    for (;; ++k) {
      SCOPED_TRACE(std::string(c.name) + ", device gone at write " + std::to_string(k));
      EngineVolume v(GetParam());
      Populate(v.partition);
      if (HasFatalFailure()) return;
      const std::map<std::string, std::string> before = Contents();
      std::map<std::string, std::string> after = before;
      c.complete(&after);
      v.device->ResetCounters();
      v.device->FailWrite(k, true);
      FatError error = 0;
      const int result =
          c.replacing ? FatRenameReplacing(error, TestPartition(), c.from, c.to) : FatRename(error, TestPartition(), c.from, c.to);
      const bool fired = v.device->writes() >= k;
      // The crash: nothing more reaches the device; then the next open for changes.
      UnmountPartition(v.partition);
      v.device->Heal();
      v.partition = MountTestPartition(v.device.get(), 8);
      ASSERT_NE(v.partition, nullptr);
      if (!fired) {
        EXPECT_EQ(result, 0) << error;
        EXPECT_EQ(Contents(), after);
        break;
      }
      ++kills;
      ASSERT_LT(k, 60u);
      const std::map<std::string, std::string> crashed = Contents();
      ChainRepair repair;
      ASSERT_TRUE(RepairInterruptedRenames(v.partition, &repair));
      repaired += repair.removed.empty() ? 0 : 1;
      EXPECT_EQ(repair.leftShared, 0u);
      const std::map<std::string, std::string> now = Contents();
      for (const auto* tree : {&crashed, &now}) {
        const bool atTarget = Has(*tree, c.to);
        const bool atSource = Has(*tree, c.from);
        // A replaced name holds its old contents or its new ones; the moving entry is under one
        // of its names at least.
        bool lost = !(atTarget || atSource) || (c.replacing && !atTarget);
        // While the target holds its old contents, the new ones are still under the source.
        const std::string target = IsFolderKey(*tree, c.to) ? std::string(c.to) + "/" : c.to;
        if (c.replacing && atTarget && tree->at(target) == before.at(target) &&
            after.at(target) != before.at(target) && !atSource) {
          lost = true;
        }
        for (const auto& [path, bytes] : *tree) {
          auto old = before.find(path);
          auto done = after.find(path);
          const bool fine = (old != before.end() && old->second == bytes) ||
                            (done != after.end() && done->second == bytes);
          EXPECT_TRUE(fine) << path << " holds " << bytes.size() << " bytes, neither old nor new";
        }
        for (const auto& [path, bytes] : before) {
          auto done = after.find(path);
          if (done != after.end() && done->second == bytes && tree->count(path) == 0) lost = true;
        }
        EXPECT_FALSE(lost) << (tree == &crashed ? "after the kill" : "after the repair");
        missing += lost;
      }
      int marks;
      EXPECT_EQ(SharedClusters(v.partition, &marks), 0)
          << "two names on one chain after the repair";
      EXPECT_EQ(marks, 0) << "a rename mark left after the repair";
      sharedAfterOpen += SharedClusters(v.partition) != 0;
      // A name the repair removed was the source, and the target keeps the chain.
      for (const auto& [removed, kept] : repair.removed) {
        EXPECT_STREQ(removed.c_str(), c.from);
        EXPECT_STREQ(kept.c_str(), c.to);
      }
    }
    std::printf(
        "[ figures  ] FAT%d %-32s kills at each of %d writes: %d names missing, %d two "
        "names mended by the next open, %d shared chains after it\n",
        GetParam(), c.name, kills, missing, repaired, sharedAfterOpen);
    EXPECT_GT(kills, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(AllFatTypes, RenameKillTest, ::testing::Values(12, 16, 32));

// Each rename, done: the tree it should give, the replaced entry's old chain free again, the
// repair finding nothing to do.
TEST_P(RenameKillTest, CompletedRenamesGiveTheTreeAndFreeTheReplacedChain) {
  for (const RenameCase& c : kCases) {
    SCOPED_TRACE(c.name);
    EngineVolume v(GetParam());
    Populate(v.partition);
    std::map<std::string, std::string> expected = Contents();
    c.complete(&expected);
    const uint32_t freeBefore = CountFreeClusters(v.partition);
    FatError error = 0;
    ASSERT_EQ(
        c.replacing ? FatRenameReplacing(error, TestPartition(), c.from, c.to) : FatRename(error, TestPartition(), c.from, c.to), 0)
        << error;
    EXPECT_EQ(Contents(), expected);
    // The replaced "/doc" held 2600 bytes in clusters of one sector, "/empty" one cluster.
    const std::string to = c.to;
    const uint32_t freed = to == "/doc" ? (2600 + 511) / 512 : to == "/empty" ? 1 : 0;
    EXPECT_EQ(CountFreeClusters(v.partition), freeBefore + freed);
    ChainRepair repair;
    ASSERT_TRUE(RepairInterruptedRenames(v.partition, &repair));
    EXPECT_TRUE(repair.removed.empty());
  }
}

// Renaming to the name the entry already has, or to its own name in other letter case, works on
// the same entry: the listing shows the new spelling once.
TEST_P(RenameKillTest, SameNameIsNothingAndOtherCaseRenames) {
  EngineVolume v(GetParam());
  Populate(v.partition);
  FatError error = 0;
  EXPECT_EQ(FatRename(error, TestPartition(), "/doc", "/doc"), 0);
  EXPECT_EQ(FatRenameReplacing(error, TestPartition(), "/doc", "/doc"), 0);
  for (const char* name : {"/DOC", "/Doc", "/doc"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FatRename(error, TestPartition(), "/doc", name), 0) << error;
    std::map<std::string, std::string> tree = Contents();
    EXPECT_EQ(tree.count(name), 1u);
    EXPECT_EQ(tree[name], kOld);
    EXPECT_EQ(tree.size(), 16u);  // nothing else appeared or went
  }
  // A folder too.
  EXPECT_EQ(FatRename(error, TestPartition(), "/tree", "/Tree"), 0) << error;
  std::string leaf;
  ASSERT_TRUE(EngineReadFile("/Tree/leaf.txt", &leaf));
  EXPECT_EQ(Contents().count("/Tree/"), 1u);
}

// Sets the rename-source mark on the entry at `path`, as a rename does before its target takes
// the chain.
void Mark(FatPartition* p, const char* path) {
  FatDirEntry e{};
  ASSERT_TRUE(LookupPath(p, &e, path));
  e.raw[kEntryCaseFlags] |= kCaseRenameSource;
  ASSERT_TRUE(CacheWrite(p->cache, e.raw, SlotSector(p, e.shortPos),
                         static_cast<uint32_t>(e.shortPos.slot) * 32, 32));
  ASSERT_TRUE(CommitChanges(p));
}

// Two entries in two folders on one chain, as a kill inside a move leaves them: the marked one
// (the rename's source) goes, its twin keeps the chain and no cluster is freed. Without a mark
// the repair cannot tell which name is right and leaves both.
TEST(ChainRepair, RemovesTheMarkedTwinAndLeavesUnmarkedOnes) {
  struct Case {
    const char* name;
    bool marked;
  } cases[] = {{"marked source", true}, {"no mark", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineVolume v(12);
    FatPartition* p = v.partition;
    FatError error = 0;
    ASSERT_EQ(FatMkdir(error, TestPartition(), "/dir"), 0);
    ASSERT_TRUE(EngineWriteFile("/dir/doc", kNew));
    FatDirEntry doc{};
    ASSERT_TRUE(LookupPath(p, &doc, "/dir/doc"));
    FatDirEntry twin{};
    std::memcpy(twin.raw, doc.raw, 32);
    std::strcpy(twin.name, "doc.tmp");
    ASSERT_EQ(AddEntry(p, &twin, 0), 0);  // in the root: the walk crosses folders
    ASSERT_TRUE(CommitChanges(p));
    if (c.marked) Mark(p, "/doc.tmp");
    const uint32_t freeBefore = CountFreeClusters(p);
    ChainRepair repair;
    ASSERT_TRUE(RepairInterruptedRenames(p, &repair));
    std::map<std::string, std::string> tree = Contents();
    EXPECT_EQ(tree["/dir/doc"], kNew);
    EXPECT_EQ(CountFreeClusters(p), freeBefore);
    if (c.marked) {
      ASSERT_EQ(repair.removed.size(), 1u);
      EXPECT_EQ(repair.removed[0].first, "/doc.tmp");
      EXPECT_EQ(repair.removed[0].second, "/dir/doc");
      EXPECT_EQ(repair.leftShared, 0u);
      EXPECT_EQ(tree.count("/doc.tmp"), 0u);
      EXPECT_EQ(SharedClusters(p), 0);
    } else {
      EXPECT_TRUE(repair.removed.empty());
      EXPECT_EQ(repair.leftShared, 1u);
      EXPECT_EQ(tree["/doc.tmp"], kNew);
    }
  }
}

// A mark left on an entry whose chain nobody else names (a kill before the target took it) is
// cleared; and until a repair has run, deleting a marked entry (a rename that failed part way in
// this session) removes its name but leaves its chain to the target that may share it.
TEST(ChainRepair, ClearsALoneMarkAndADeleteLeavesAMarkedChain) {
  EngineVolume v(16);
  FatPartition* p = v.partition;
  FatError error = 0;
  ASSERT_EQ(FatMkdir(error, TestPartition(), "/dir"), 0);
  ASSERT_TRUE(EngineWriteFile("/alone.txt", kOld));
  ASSERT_TRUE(EngineWriteFile("/dir/doc", kNew));
  Mark(p, "/alone.txt");
  ChainRepair repair;
  ASSERT_TRUE(RepairInterruptedRenames(p, &repair));
  EXPECT_EQ(repair.marksCleared, 1u);
  EXPECT_TRUE(repair.removed.empty());
  int marks;
  EXPECT_EQ(SharedClusters(p, &marks), 0);
  EXPECT_EQ(marks, 0);

  // "/doc.tmp" on the chain of "/dir/doc", marked: the state a failed move leaves.
  FatDirEntry doc{};
  ASSERT_TRUE(LookupPath(p, &doc, "/dir/doc"));
  FatDirEntry twin{};
  std::memcpy(twin.raw, doc.raw, 32);
  std::strcpy(twin.name, "doc.tmp");
  ASSERT_EQ(AddEntry(p, &twin, 0), 0);
  ASSERT_TRUE(CommitChanges(p));
  Mark(p, "/doc.tmp");
  const uint32_t freeBefore = CountFreeClusters(p);
  EXPECT_EQ(FatUnlink(error, TestPartition(), "/doc.tmp"), 0) << error;
  EXPECT_EQ(CountFreeClusters(p), freeBefore) << "the target's chain was freed";
  std::string bytes;
  ASSERT_TRUE(EngineReadFile("/dir/doc", &bytes));
  EXPECT_TRUE(bytes == kNew);
  EXPECT_EQ(FatUnlink(error, TestPartition(), "/dir/doc"), 0);
  EXPECT_EQ(CountFreeClusters(p), freeBefore + (4100 + 511) / 512);
}

// Entries the tools made: an 8.3 name alone ("README.TXT") takes the lower-case flags in place,
// a lower-case 8.3 name that flags cannot spell in mixed case gets a long name; a folder too.
// mtools lists the new spellings and reads the same bytes, fsck.fat finds nothing.
TEST(CaseOnlyRename, ToolsSeeTheNewSpellingsOfTheirOwnEntries) {
  FatImageFile image(16, 16384, 2, "CASES");
  ASSERT_TRUE(image.ok()) << image.error();
  ASSERT_TRUE(image.PutFile("/README.TXT", kOld));
  ASSERT_TRUE(image.PutFile("/notes.txt", kNew));
  ASSERT_TRUE(image.MakeFolder("/DATA"));
  ASSERT_TRUE(image.PutFile("/DATA/x.bin", kLeaf));
  {
    PlainFileDevice device(image.path());
    FatPartition* p = MountTestPartition(&device, 8);
    ASSERT_NE(p, nullptr);
    FatDirEntry e;
    ASSERT_TRUE(LookupPath(p, &e, "/README.TXT"));
    ASSERT_TRUE(SamePosition(e.setStart, e.shortPos)) << "mtools stores this name as 8.3 alone";
    FatError error = 0;
    for (auto [from, to] : {std::pair{"/README.TXT", "/readme.txt"},
                            std::pair{"/notes.txt", "/Notes.txt"}, std::pair{"/DATA", "/data"}}) {
      EXPECT_EQ(FatRename(error, TestPartition(), from, to), 0) << from << " error " << error;
    }
    EXPECT_TRUE(UnmountPartition(p));
  }
  std::vector<std::string> listed;
  ASSERT_TRUE(image.ListTree(&listed));
  EXPECT_EQ(listed,
            (std::vector<std::string>{"/Notes.txt", "/data/", "/data/x.bin", "/readme.txt"}));
  std::string bytes;
  ASSERT_TRUE(image.GetFile("/readme.txt", &bytes));
  EXPECT_TRUE(bytes == kOld);
  ASSERT_TRUE(image.GetFile("/Notes.txt", &bytes));
  EXPECT_TRUE(bytes == kNew);
  ToolResult check = image.Check();
  EXPECT_EQ(check.status, 0) << check.output;
}

}  // namespace
