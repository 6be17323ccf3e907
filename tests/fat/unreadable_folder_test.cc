// SPDX-License-Identifier: GPL-3.0-or-later
// A folder sector or table sector that cannot be read is not the end of a folder: every operation
// that walks a folder to decide something (a folder is empty, a move does not go into its own
// subtree, an alias is unused) fails with kFatIoError and changes nothing when a read fails,
// whichever read it is.
#include <gtest/gtest.h>

#include <set>

#include "fat/allocation_table.h"
#include "fat/dir_entry.h"
#include "fat/path_ops.h"
#include "tests/fat/engine_helpers.h"
#include "tests/fat/engine_volume.h"
#include "tests/fat/test_partition.h"

namespace {

// /docs holds 30 files named "report N.txt" (aliases REPOR~01 to REPOR~30), spread over several
// one-sector clusters, and the folders sub/inner with a file. Remounted with a cache of two
// pages, so that the operations read folder and table sectors from the device again and again.
class WalkVolume {
 public:
  explicit WalkVolume(int bits) : v(bits, 1, 5000) {
    FatError error = 0;
    ok = FatMkdir(error, TestPartition(), "/docs") == 0;
    for (int i = 1; ok && i <= 30; ++i) {
      ok = EngineWriteFile("/docs/report " + std::to_string(i) + ".txt", PatternBytes(40, i));
    }
    ok = ok && FatMkdir(error, TestPartition(), "/docs/sub") == 0 && FatMkdir(error, TestPartition(), "/docs/sub/inner") == 0 &&
         EngineWriteFile("/docs/sub/inner/leaf.txt", PatternBytes(600, 99));
    ok = ok && EngineTree("/", &treeBefore);
    freeBefore = CountFreeClusters(v.partition);
    Remount();
    v.device->ResetCounters();
  }
  void Remount() {
    UnmountPartition(v.partition);
    v.partition = MountTestPartition(v.device.get(), 2);
  }
  // The tree and the free clusters the device holds now.
  void ExpectUnchanged() {
    v.device->Heal();
    Remount();
    std::map<std::string, int64_t> tree;
    ASSERT_TRUE(EngineTree("/", &tree));
    EXPECT_EQ(tree, treeBefore);
    EXPECT_EQ(CountFreeClusters(v.partition), freeBefore);
  }

  EngineVolume v;
  bool ok = false;
  std::map<std::string, int64_t> treeBefore;
  uint32_t freeBefore = 0;
};

// Runs `operation` on a fresh volume with the k-th read failing, for every k until the operation
// no longer reaches it; `check` judges each outcome.
template <typename Operation, typename Check>
void ForEachFailingRead(int bits, Operation operation, Check check) {
  for (uint32_t k = 1;; ++k) {
    SCOPED_TRACE("FAT" + std::to_string(bits) + ", read " + std::to_string(k) + " fails");
    ASSERT_LT(k, 400u);
    WalkVolume w(bits);
    ASSERT_TRUE(w.ok);
    w.v.device->FailRead(k);
    FatError error = 0;
    int result = operation(error);
    bool fired = w.v.device->reads() >= k;
    check(w, result, error);
    if (!fired) break;
  }
}

TEST(UnreadableFolder, DeleteNeverTakesAFullFolderForEmpty) {
  for (int bits : {16, 32}) {
    for (const char* folder : {"/docs", "/docs/sub"}) {
      SCOPED_TRACE(folder);
      ForEachFailingRead(
          bits, [&](FatError& e) { return FatUnlink(e, TestPartition(), folder); },
          [](WalkVolume& w, int result, FatError error) {
            EXPECT_EQ(result, -1);
            EXPECT_TRUE(error == kFatNotEmpty || error == kFatIoError) << error;
            w.ExpectUnchanged();
          });
    }
  }
}

TEST(UnreadableFolder, MoveIntoItsOwnSubtreeIsAlwaysRefused) {
  for (int bits : {16, 32}) {
    for (const char* target : {"/docs/sub/inner/docs", "/docs/sub/moved"}) {
      SCOPED_TRACE(target);
      ForEachFailingRead(
          bits, [&](FatError& e) { return FatRename(e, TestPartition(), "/docs", target); },
          [](WalkVolume& w, int result, FatError error) {
            EXPECT_EQ(result, -1);
            EXPECT_TRUE(error == kFatBadPath || error == kFatIoError) << error;
            w.ExpectUnchanged();
          });
    }
  }
}

// A new name whose alias competes with the 30 in the folder gets an alias no other entry has,
// whichever read fails. A failure in the walks that decide (does the name exist, which aliases
// are taken) adds nothing; one after the entry set was written (a ".." update, removing the old
// name of a rename) may leave the change complete, never half done.
TEST(UnreadableFolder, NewAliasesNeverRepeatAnExistingOne) {
  struct Case {
    const char* label;
    int (*run)(FatError& error);
    const char* created;
  } cases[] = {
      {"create",
       [](FatError& e) {
         FatFile file;
         if (FatOpen(e, &file, TestPartition(), "/docs/report new.txt", OpenRead | OpenCreate) != 0) return -1;
         return FatClose(e, &file);
       },
       "/docs/report new.txt"},
      {"make folder", [](FatError& e) { return FatMkdir(e, TestPartition(), "/docs/report folder.txt"); },
       "/docs/report folder.txt/"},
      {"rename", [](FatError& e) { return FatRename(e, TestPartition(), "/docs/sub", "/docs/report sub.txt"); },
       "/docs/report sub.txt/"},
  };
  for (int bits : {16, 32}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.label);
      ForEachFailingRead(
          bits, [&](FatError& e) { return c.run(e); },
          [&](WalkVolume& w, int result, FatError error) {
            // 28: a read fault inside cluster allocation, which reports every failure so.
            if (result != 0) {
              EXPECT_TRUE(error == kFatIoError || error == kFatNoSpace) << error;
            }
            w.v.device->Heal();
            w.Remount();
            std::map<std::string, int64_t> tree;
            ASSERT_TRUE(EngineTree("/", &tree));
            if (result == 0 || tree != w.treeBefore) {
              EXPECT_EQ(tree.count(c.created), 1u);
              EXPECT_GE(tree.size(), w.treeBefore.size());
            }
            FatDirEntry docs;
            ASSERT_TRUE(LookupPath(w.v.partition, &docs, "/docs"));
            std::set<std::string> aliases;
            FatDirEntry e;
            size_t entries = 0;
            for (bool more = DirFirstEntry(w.v.partition, &e, EntryFirstCluster(&docs)); more;
                 more = DirNextEntry(w.v.partition, &e)) {
              aliases.insert(ShortNameText(e.raw));
              ++entries;
            }
            EXPECT_FALSE(e.readFailed);
            EXPECT_EQ(aliases.size(), entries) << "two entries share an alias";
          });
    }
  }
}

// A listing that meets an unreadable sector reports it instead of ending early.
TEST(UnreadableFolder, ListingReportsTheFailedRead) {
  for (int bits : {16, 32}) {
    ForEachFailingRead(
        bits,
        [](FatError& e) {
          FatDirIterator it;
          if (FatDirOpen(e, &it, TestPartition(), "/docs") == nullptr) return -1;
          char name[kFatNameSize];
          int n = 0, step;
          while ((step = FatDirNext(e, &it, name)) == 1) ++n;
          FatDirClose(e, &it);
          return step < 0 ? -1 : n;
        },
        [](WalkVolume&, int result, FatError error) {
          if (result < 0) {
            EXPECT_EQ(error, kFatIoError);
          } else {
            EXPECT_EQ(result, 33);  // ".", "..", 30 files, sub
          }
        });
  }
}

}  // namespace
