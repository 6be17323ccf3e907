// SPDX-License-Identifier: GPL-3.0-or-later
// Path operations: error numbers and texts, ".." entries, refusals, durability, listing.
#include "fat/path_ops.h"

#include <gtest/gtest.h>

#include "fat/dir_entry.h"
#include "fat/dos_time.h"
#include "fat/le_bytes.h"
#include "tests/fat/engine_helpers.h"
#include "tests/fat/engine_volume.h"
#include "tests/fat/folder_fixture.h"
#include "tests/fat/test_partition.h"

namespace {

// Runs path operations on a freshly made volume and checks them from three sides: the return value
// and error number, the tree as the engine lists it, and the raw slots or cluster counts beneath.
// The operations report failure through a FatError passed by reference, which the tests reset
// before a call whose number matters after an earlier failure. Table-driven cases are lambdas
// without captures, so they reach the volume through TestPartition() and not through the local
// EngineVolume, which has to exist while they run.
uint32_t FirstClusterOf(FatPartition* p, const char* path) {
  FatDirEntry e;
  EXPECT_TRUE(LookupPath(p, &e, path)) << path;
  return EntryFirstCluster(&e);
}

// A slot keeps its first cluster in two halves, the high 16 bits at offset 20 and the low 16 at
// offset 26: 0x0001 and 0x1170 give 0x11170, cluster 70000. The high half is widened before the
// shift so that no bits are lost.
uint32_t SlotCluster(const std::vector<uint8_t>& slot) {
  return (uint32_t{Load16(&slot[20])} << 16) | Load16(&slot[26]);
}

// All cases run in order on one volume, so a refused call that changed something after all would
// disturb the cases after it as well as the final tree. Some expectations are bare numbers instead
// of constants, which pins the value itself and not just the name.
TEST(PathOps, ErrorNumbers) {
  EngineVolume v(16);
  FatError error = 0;
  ASSERT_EQ(FatMkdir(error, TestPartition(), "/dir"), 0);
  ASSERT_EQ(FatMkdir(error, TestPartition(), "/dir/sub"), 0);
  ASSERT_EQ(FatMkdir(error, TestPartition(), "/empty"), 0);
  ASSERT_TRUE(EngineWriteFile("/file", "data"));
  ASSERT_EQ(error, 0);
  // Taken once the folders and the file exist, so it covers their clusters and any later
  // difference comes from the refused calls.
  const uint32_t freeBefore = CountFreeClusters(v.partition);

  struct Case {
    const char* label;
    // A plain function pointer, which a lambda can convert to as long as it captures nothing.
    int (*run)(FatError&);
    FatError expected;
  } cases[] = {
      {"unlink, no partition", [](FatError& e) { return FatUnlink(e, nullptr, "/file"); },
       kFatNoPartition},
      {"unlink, missing", [](FatError& e) { return FatUnlink(e, TestPartition(), "/missing"); }, kFatNotFound},
      {"unlink, root", [](FatError& e) { return FatUnlink(e, TestPartition(), "/"); }, kFatBadPath},
      {"unlink, dot", [](FatError& e) { return FatUnlink(e, TestPartition(), "/dir/."); }, kFatBadPath},
      {"unlink, dot-dot", [](FatError& e) { return FatUnlink(e, TestPartition(), "/dir/sub/.."); }, kFatBadPath},
      {"unlink, folder not empty", [](FatError& e) { return FatUnlink(e, TestPartition(), "/dir"); }, kFatNotEmpty},
      {"mkdir, exists", [](FatError& e) { return FatMkdir(e, TestPartition(), "/DIR"); }, kFatExists},
      {"mkdir, parent is a file", [](FatError& e) { return FatMkdir(e, TestPartition(), "/file/sub"); },
       kFatNotFolder},
      {"mkdir, parent missing", [](FatError& e) { return FatMkdir(e, TestPartition(), "/missing/sub"); },
       kFatNotFolder},
      {"mkdir, no partition", [](FatError& e) { return FatMkdir(e, nullptr, "/x"); }, kFatNoPartition},
      {"mkdir, bad name", [](FatError& e) { return FatMkdir(e, TestPartition(), "/x*y"); }, kFatBadName},
      {"mkdir, colon in a name", [](FatError& e) { return FatMkdir(e, TestPartition(), "/x:y"); }, kFatBadName},
      {"mkdir, name too long",
       [](FatError& e) { return FatMkdir(e, TestPartition(), ("/" + std::string(256, 'n')).c_str()); }, kFatBadName},
      {"mkdir, dot-dot in the root", [](FatError& e) { return FatMkdir(e, TestPartition(), "/.."); }, kFatBadPath},
      {"mkdir, dot in the root", [](FatError& e) { return FatMkdir(e, TestPartition(), "/."); }, kFatExists},
      {"mkdir, dot-dot trimmed", [](FatError& e) { return FatMkdir(e, TestPartition(), "/dir/.. "); }, kFatBadPath},
      {"mkdir, dot trimmed", [](FatError& e) { return FatMkdir(e, TestPartition(), "/ . "); }, kFatBadPath},
      {"create, dot-dot in the root",
       [](FatError& e) {
         FatFile f;
         // Creating needs a new name in the parent folder, and dot-dot cannot be one, so the open
         // fails before there is a file to close.
         return FatOpen(e, &f, TestPartition(), "/..", OpenCreate | OpenReadWrite);
       },
       22},
      // A name with an outer space would be stored trimmed, under another name: refused.
      {"mkdir, trailing space", [](FatError& e) { return FatMkdir(e, TestPartition(), "/dir2 "); }, kFatBadName},
      {"mkdir, leading space", [](FatError& e) { return FatMkdir(e, TestPartition(), "/dir/ lead"); }, kFatBadName},
      {"create, trailing space",
       [](FatError& e) {
         FatFile f;
         return FatOpen(e, &f, TestPartition(), "/trail ", OpenCreate | OpenReadWrite);
       },
       kFatBadName},
      {"create to replace, leading space",
       [](FatError& e) {
         FatFile f;
         // Asking to replace does not loosen the name check: a leading space is refused here just
         // as in a plain create.
         return FatOpen(e, &f, TestPartition(), "/ lead", OpenCreate | OpenWrite | OpenReplace);
       },
       kFatBadName},
      {"rename, trailing space", [](FatError& e) { return FatRename(e, TestPartition(), "/file", "/file2 "); },
       kFatBadName},
      {"rename, onto its own name and a space",
       [](FatError& e) { return FatRename(e, TestPartition(), "/file", "/ file"); }, kFatBadName},
      {"unlink, colon in a name", [](FatError& e) { return FatUnlink(e, TestPartition(), "/x:y"); }, kFatNotFound},
      {"rename, to dot-dot in the root", [](FatError& e) { return FatRename(e, TestPartition(), "/dir", "/.."); },
       22},
      {"rename, to dot-dot trimmed", [](FatError& e) { return FatRename(e, TestPartition(), "/dir", "/.. "); },
       kFatBadPath},
      {"rename, to dot-dot in a folder",
       [](FatError& e) { return FatRename(e, TestPartition(), "/file", "/empty/ .."); }, kFatBadPath},
      {"rename, colon in the new name", [](FatError& e) { return FatRename(e, TestPartition(), "/file", "/a:b"); },
       84},
      {"rename, onto another entry in other letter case",
       [](FatError& e) { return FatRename(e, TestPartition(), "/file", "/DIR"); }, kFatExists},
      {"replacing rename, a file onto a folder",
       [](FatError& e) { return FatRenameReplacing(e, TestPartition(), "/file", "/empty"); }, kFatIsFolder},
      {"replacing rename, a folder onto a file",
       [](FatError& e) { return FatRenameReplacing(e, TestPartition(), "/empty", "/file"); }, kFatNotFolder},
      {"replacing rename, onto a folder that holds entries",
       [](FatError& e) { return FatRenameReplacing(e, TestPartition(), "/empty", "/dir"); }, kFatNotEmpty},
      {"replacing rename, a folder onto its own subfolder",
       [](FatError& e) { return FatRenameReplacing(e, TestPartition(), "/dir", "/dir/sub"); }, kFatBadPath},
      {"replacing rename, onto the root",
       [](FatError& e) { return FatRenameReplacing(e, TestPartition(), "/file", "/"); }, kFatBadPath},
      {"rename, onto a folder", [](FatError& e) { return FatRename(e, TestPartition(), "/file", "/dir"); },
       kFatExists},
      {"rename, parent is a file", [](FatError& e) { return FatRename(e, TestPartition(), "/dir", "/file/x"); },
       kFatNotFolder},
      {"rename, parent missing", [](FatError& e) { return FatRename(e, TestPartition(), "/file", "/missing/x"); },
       20},
      {"rename, source missing", [](FatError& e) { return FatRename(e, TestPartition(), "/missing", "/y"); },
       kFatNotFound},
      {"rename, folder into itself", [](FatError& e) { return FatRename(e, TestPartition(), "/dir", "/dir/x"); },
       22},
      {"rename, folder below itself",
       [](FatError& e) { return FatRename(e, TestPartition(), "/dir", "/dir/sub/x"); }, kFatBadPath},
      {"rename, root", [](FatError& e) { return FatRename(e, TestPartition(), "/", "/x"); }, kFatBadPath},
      {"rename, dot", [](FatError& e) { return FatRename(e, TestPartition(), "/dir/.", "/x"); }, kFatBadPath},
      {"rename, dot-dot", [](FatError& e) { return FatRename(e, TestPartition(), "/dir/sub/..", "/x"); },
       kFatBadPath},
      {"rename, no partition", [](FatError& e) { return FatRename(e, nullptr, "/file", "/x"); },
       kFatNoPartition},
      {"list, a file",
       [](FatError& e) {
         FatDirIterator it;
         // FatDirOpen reports failure with a null pointer; turning that into -1 lets the loop
         // below check listings like the other operations.
         return FatDirOpen(e, &it, TestPartition(), "/file") == nullptr ? -1 : 0;
       },
       20},
      {"list, missing",
       [](FatError& e) {
         FatDirIterator it;
         return FatDirOpen(e, &it, TestPartition(), "/missing") == nullptr ? -1 : 0;
       },
       2},
      {"list, closed iterator",
       [](FatError& e) {
         FatDirIterator it;
         char name[kFatNameSize];
         // The iterator was not opened, so there is no folder to read from; the call has to fail
         // with a number and not report a plain end of listing, which would be 0.
         return FatDirNext(e, &it, name);
       },
       9},
  };
  for (const Case& c : cases) {
    // Starts from 0 for each case, so a number left by the case before cannot pass for this one's.
    FatError e = 0;
    EXPECT_EQ(c.run(e), -1) << c.label;
    EXPECT_EQ(e, c.expected) << c.label;
  }
  // Nothing of that changed the tree, nor took a cluster.
  EXPECT_EQ(CountFreeClusters(v.partition), freeBefore);
  // Folders end in a slash and have size -1, files have their length in bytes: "/file" holds
  // "data", hence 4.
  std::map<std::string, int64_t> tree;
  ASSERT_TRUE(EngineTree("/", &tree));
  EXPECT_EQ(tree, (std::map<std::string, int64_t>{
                      {"/dir/", -1}, {"/dir/sub/", -1}, {"/empty/", -1}, {"/file", 4}}));
}

// The texts are compared word for word, so rewording one breaks this test. The last three cases,
// 0, 4 and -1, show that a number without a text of its own gets the fallback and not a null
// pointer.
TEST(PathOps, ErrorTexts) {
  struct Case {
    FatError number;
    const char* text;
  } cases[] = {
      {kFatNotEmpty, "The directory is not empty"},
      {kFatNotFound, "File/Directory not found"},
      {kFatIoError, "invalid cluster or directory entry"},
      {kFatBadState, "Invalid state"},
      {kFatBadFlags, "Invalid open flag chosen"},
      {kFatExists, "file or directory already exists"},
      {kFatCrossPartition, "file/directory found on wrong partition"},
      {kFatNoPartition, "Partition not open"},
      {kFatNotFolder, "path is not a valid directory"},
      {kFatIsFolder, "Cannot open a directory"},
      {kFatBadPath, "Invalid path selected"},
      {kFatTooLarge, "EFBIG"},
      {kFatNoSpace, "Not enough space to add new"},
      {kFatReadOnly, "Partition is read only"},
      {kFatPastEnd, "Attempted to access past end of file"},
      {kFatBadName, "Invalid file name"},
      {kFatNotSupported, "ENOTSUP"},
      {0, "Unknown error"},
      {4, "Unknown error"},
      {-1, "Unknown error"},
  };
  for (const Case& c : cases) EXPECT_STREQ(FatErrorText(c.number), c.text) << c.number;
}

// The time word is hour * 2048 + minute * 32 + second / 2. The date word is (year - 1980) * 512 +
// month * 32 + day: 9 March 2007 gives 27 * 512 + 3 * 32 + 9 = 13929, or 0x3669. Seven bits hold
// the year, so 2107 is the last one that fits.
TEST(PathOps, TimeWords) {
  struct Case {
    LocalTime t;
    uint16_t time;
    uint16_t date;
  } cases[] = {
      {{2007, 3, 9, 12, 34, 45}, 12 * 2048 + 34 * 32 + 22, 0x3669},
      {{1980, 1, 1, 0, 0, 0}, 0, 0x0021},
      {{2107, 12, 31, 23, 59, 59}, 0xBF7D, 0xFF9F},
      {{1970, 6, 1, 1, 2, 3}, 1 * 2048 + 2 * 32 + 1, 0x00C1},  // before 1980: clamped
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DosTimeWord(c.t), c.time) << c.t.year;
    EXPECT_EQ(DosDateWord(c.t), c.date) << c.t.year;
    // Read back: the clamped year and the even second.
    const LocalTime back = LocalTimeOfWords(c.date, c.time);
    // Clamping touches the year alone: 1 June 1970 is stored as 1 June 1980, word 0x00C1, with
    // month, day and time kept.
    EXPECT_EQ(back.year, c.t.year < 1980 ? 1980 : c.t.year);
    EXPECT_EQ(back.month, c.t.month);
    EXPECT_EQ(back.day, c.t.day);
    EXPECT_EQ(back.hour, c.t.hour);
    EXPECT_EQ(back.minute, c.t.minute);
    // Five bits cannot hold 60 seconds, so the word counts in steps of two; 45 comes back as 44
    // and 59 as 58.
    EXPECT_EQ(back.second, c.t.second / 2 * 2);
  }
  // Takes the word apart by its bit fields, without LocalTimeOfWords, so that matching mistakes in
  // packing and unpacking could not cancel out.
  uint16_t time = DosTimeWord({2007, 3, 9, 12, 34, 45});
  EXPECT_EQ(time >> 11, 12);
  EXPECT_EQ((time >> 5) & 0x3F, 34);
  EXPECT_EQ((time & 0x1F) * 2, 44);
}

// Runs on all three types because their roots differ: on FAT32 the root is a cluster chain with a
// number of its own, yet the dot-dot entry of a folder directly in the root must still hold 0.
TEST(PathOps, DotDotNamesTheRightParent) {
  for (int bits : {12, 16, 32}) {
    SCOPED_TRACE(bits);
    EngineVolume v(bits, 4);
    FatPartition* p = v.partition;
    FatError error = 0;
    ASSERT_EQ(FatMkdir(error, TestPartition(), "/a"), 0);
    ASSERT_EQ(FatMkdir(error, TestPartition(), "/a/b"), 0);
    ASSERT_EQ(FatMkdir(error, TestPartition(), "/c"), 0);
    // Looked up once, before the renames. A rename moves the entry and leaves the folder's data in
    // place, so b stays the right cluster to inspect to the end.
    uint32_t a = FirstClusterOf(p, "/a"), b = FirstClusterOf(p, "/a/b");
    uint32_t c = FirstClusterOf(p, "/c");
    EXPECT_EQ(SlotCluster(v.DeviceSlot(a, 0)), a);   // "."
    EXPECT_EQ(SlotCluster(v.DeviceSlot(a, 1)), 0u);  // ".." of a folder in the root
    EXPECT_EQ(SlotCluster(v.DeviceSlot(b, 1)), a);
    // The rest of the new folder's cluster is zero.
    for (uint32_t i = 2; i < 64; ++i) ASSERT_EQ(v.DeviceSlot(b, i)[0], 0) << i;
    // Moving a folder rewrites its "..".
    ASSERT_EQ(FatRename(error, TestPartition(), "/a/b", "/c/b"), 0);
    EXPECT_EQ(SlotCluster(v.DeviceSlot(b, 1)), c);
    // Moving up to the root must write 0 and not the root's cluster number, the same rule as for a
    // folder made there.
    ASSERT_EQ(FatRename(error, TestPartition(), "/c/b", "/b2"), 0);
    EXPECT_EQ(SlotCluster(v.DeviceSlot(b, 1)), 0u);
    ASSERT_EQ(FatRename(error, TestPartition(), "/b2", "/B3"), 0);  // in place: unchanged
    EXPECT_EQ(SlotCluster(v.DeviceSlot(b, 1)), 0u);
    std::map<std::string, int64_t> tree;
    ASSERT_TRUE(EngineTree("/", &tree));
    EXPECT_EQ(tree, (std::map<std::string, int64_t>{{"/a/", -1}, {"/c/", -1}, {"/B3/", -1}}));
    FatDirEntry e;
    // Goes through the stored dot-dot of /B3, which is 0, so the lookup has to take cluster 0 as
    // the root for /a to be found.
    EXPECT_TRUE(LookupPath(p, &e, "/B3/../a"));
    EXPECT_EQ(error, 0);
  }
}

// A new folder needs a cluster for itself and slots in its parent. When the slots are missing, the
// cluster already taken has to be freed again, or each failed attempt would lose one.
TEST(PathOps, MkdirGivesBackItsClusterWhenTheEntryDoesNotFit) {
  EngineVolume v(12);
  FatPartition* p = v.partition;
  // A FAT12 root has a fixed number of sectors with 16 slots each and cannot grow, which makes it
  // possible to fill it up.
  const uint32_t slots = (p->firstDataSector - p->rootDirStart) * 16;
  // Stops one slot short. "one more" is lower case with a space, so it needs a long-name slot
  // besides its short one: two slots, with one left.
  for (uint32_t i = 0; i + 1 < slots; ++i) {
    std::vector<uint8_t> s = ShortSlot("FILLER  TXT");
    // Bytes 5 and 6 count in letters so that neighbouring names differ: i = 27 gives "FILLEBB
    // TXT". The names would repeat after 26 * 26 = 676.
    s[6] = static_cast<uint8_t>('A' + i % 26);
    s[5] = static_cast<uint8_t>('A' + i / 26 % 26);
    // Sixteen 32-byte slots fill a sector, so slot 35 goes to the third root sector at offset 96.
    CacheWrite(p->cache, s.data(), p->rootDirStart + i / 16, (i % 16) * 32, 32);
  }
  uint32_t freeBefore = CountFreeClusters(p);
  FatError error = 0;
  EXPECT_EQ(FatMkdir(error, TestPartition(), "/one more"), -1);
  EXPECT_EQ(error, kFatNoSpace);
  EXPECT_EQ(CountFreeClusters(p), freeBefore);
  // The partition keeps its own running count of free clusters; it has to be put back together
  // with the table, or the two drift apart.
  EXPECT_EQ(p->liveFreeClusters, freeBefore);
}

// A folder counts as empty when nothing but dot entries and deleted slots is left in it. The
// deleted slots stay in the cluster, so a check for any nonzero slot would wrongly refuse the
// unlink.
TEST(PathOps, DeletingFoldersAndEmptyFiles) {
  EngineVolume v(16);
  FatPartition* p = v.partition;
  FatError error = 0;
  ASSERT_EQ(FatMkdir(error, TestPartition(), "/f"), 0);
  ASSERT_TRUE(EngineWriteFile("/f/gone.txt", "x"));
  ASSERT_EQ(FatUnlink(error, TestPartition(), "/f/gone.txt"), 0);  // leaves a deleted set behind
  // Has to be read before the unlink, since the path leads nowhere afterwards.
  uint32_t cluster = FirstClusterOf(p, "/f");
  uint32_t freeBefore = CountFreeClusters(p);
  ASSERT_EQ(FatUnlink(error, TestPartition(), "/f"), 0);
  // One cluster comes back because the folder fits in one; FatGet then confirms that it is this
  // very cluster whose table entry is 0, meaning free.
  EXPECT_EQ(CountFreeClusters(p), freeBefore + 1);
  EXPECT_EQ(FatGet(p, cluster), 0u);
  // A zero-length file with no cluster.
  ASSERT_TRUE(EngineWriteFile("/zero", ""));
  // An empty file stores first cluster 0, which is no data cluster, so deleting it has no chain to
  // follow.
  EXPECT_EQ(FirstClusterOf(p, "/zero"), 0u);
  ASSERT_EQ(FatUnlink(error, TestPartition(), "/zero"), 0);
  std::map<std::string, int64_t> tree;
  ASSERT_TRUE(EngineTree("/", &tree));
  EXPECT_TRUE(tree.empty());
  EXPECT_EQ(error, 0);
}

// A change reported as done must already be synced. The steps build on each other: the folder made
// as /d is renamed to /e and then removed, so their order matters.
TEST(PathOps, CompletedChangesAreSynced) {
  EngineVolume v(16);
  FatError error = 0;
  FaultDevice& d = *v.device;
  struct Step {
    const char* label;
    int (*run)(FatError&);
  } steps[] = {
      {"mkdir", [](FatError& e) { return FatMkdir(e, TestPartition(), "/d"); }},
      {"rename", [](FatError& e) { return FatRename(e, TestPartition(), "/d", "/e"); }},
      {"unlink", [](FatError& e) { return FatUnlink(e, TestPartition(), "/e"); }},
  };
  for (const Step& s : steps) {
    uint32_t syncs = d.syncs();
    ASSERT_EQ(s.run(error), 0) << s.label;
    // Exactly one more: none would mean success was reported too early, two would mean a needless
    // extra sync per operation.
    EXPECT_EQ(d.syncs(), syncs + 1) << s.label;
  }
  // With the sync failing, mkdir must report an I/O error even though its writes were accepted,
  // because the caller could not rely on the folder being stored.
  d.FailSync(true);
  EXPECT_EQ(FatMkdir(error, TestPartition(), "/late"), -1);
  EXPECT_EQ(error, kFatIoError);
  d.FailSync(false);
  // The failure before left the same number, kFatIoError; without the reset the next check would
  // pass on the old value.
  error = 0;
  d.FailWrite(1, true);
  EXPECT_EQ(FatMkdir(error, TestPartition(), "/unwritable"), -1);
  EXPECT_EQ(error, kFatIoError);  // the new cluster could not even be written
  d.Heal();
  // The failed calls may have moved the counter, so a new starting value is taken after the device
  // is healed and before the unmount.
  uint32_t syncs = d.syncs();
  EXPECT_TRUE(UnmountPartition(v.partition));
  // UnmountPartition has already ended this partition, so the fixture must not be left holding the
  // pointer.
  v.partition = nullptr;
  EXPECT_EQ(d.syncs(), syncs + 1);
}

// The iterator runs one entry ahead: opening loads the first entry, and FatDirNext hands out the
// name of the loaded one and moves on. hasEntry tells whether there is one left to hand out.
TEST(PathOps, ListingAFolder) {
  EngineVolume v(32);
  FatError error = 0;
  ASSERT_EQ(FatMkdir(error, TestPartition(), "/d"), 0);
  ASSERT_TRUE(EngineWriteFile("/d/one.txt", "1"));
  ASSERT_TRUE(EngineWriteFile("/d/two.txt", "22"));
  FatDirIterator it;
  ASSERT_EQ(FatDirOpen(error, &it, TestPartition(), "/d"), &it);
  std::vector<std::pair<std::string, uint32_t>> seen;
  char name[kFatNameSize];
  while (it.hasEntry) {
    // The size must be read before FatDirNext, which replaces it.entry with the following one;
    // read afterwards, each size would be paired with the name before it.
    uint32_t size = EntrySize(&it.entry);
    ASSERT_EQ(FatDirNext(error, &it, name), 1);
    seen.emplace_back(name, size);
  }
  // The end of the listing is 0 and no error, unlike the -1 that a closed iterator gives further
  // down.
  EXPECT_EQ(FatDirNext(error, &it, name), 0);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, uint32_t>>{
                      {".", 0}, {"..", 0}, {"one.txt", 1}, {"two.txt", 2}}));
  EXPECT_EQ(FatDirClose(error, &it), 0);
  // Closing ends the iterator's use until the next FatDirOpen; the same object is opened again
  // below for the root.
  EXPECT_EQ(FatDirNext(error, &it, name), -1);
  EXPECT_EQ(error, kFatBadState);
  // The root of every type lists through "/".
  error = 0;
  ASSERT_EQ(FatDirOpen(error, &it, TestPartition(), "/"), &it);
  ASSERT_EQ(FatDirNext(error, &it, name), 1);
  // The root has no dot entries, so the first name is the folder itself, where the listing of /d
  // began with ".".
  EXPECT_STREQ(name, "d");
}

}  // namespace
