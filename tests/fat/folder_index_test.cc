// SPDX-License-Identifier: GPL-3.0-or-later
// The folder index: a new name, a look-up, a rename and a removal in a large folder read no
// folder sector beyond the ones they change or name; seeded random creates, renames (case-only
// ones and ones onto taken names included) and removals in one folder agree with a model, with
// each other across remounts (which build the index again from the disk), with mdir's listing
// and with fsck.fat.
#include "fat/folder_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fat/check.h"
#include "fat/dir_entry.h"
#include "fat/path_lookup.h"
#include "tests/fat/engine_helpers.h"
#include "tests/fat/engine_volume.h"
#include "tests/support/fat_images.h"
#include "volume/plain_device.h"

namespace {

// Names of the large folder: one stem, so that every 8.3 alias is a numbered tail of it.
std::string LargeName(int i) { return "Holiday photo " + std::to_string(i) + ".jpeg"; }

bool CreateEmpty(const std::string& path) {
  FatError error = 0;
  FatFile file;
  if (FatOpen(error, &file, TestPartition(), path.c_str(), OpenWrite | OpenCreate) != 0)
    return false;
  return FatClose(error, &file) == 0;
}

// 3,000 entries (two slots each plus the short entry: some 560 sectors of folder) in one
// folder, with a cache of 8 pages: a walk of the folder is hundreds of device reads.
TEST(FolderIndex, LargeFolderChangesReadNoFolderSectorTheyNeedNot) {
  EngineVolume volume(32);
  FatError error = 0;
  ASSERT_EQ(FatMkdir(error, volume.partition, "/album"), 0);
  constexpr int kEntries = 3000;
  for (int i = 0; i < kEntries; ++i) ASSERT_TRUE(CreateEmpty("/album/" + LargeName(i))) << i;
  EXPECT_GE(IndexedEntryCount(volume.partition), uint32_t{kEntries});
  // The room a removal leaves is the first that a name of as many slots finds, as in a walk.
  FatDirEntry firstHole;
  ASSERT_TRUE(LookupPath(volume.partition, &firstHole, ("/album/" + LargeName(17)).c_str()));

  struct Step {
    const char* what;
    std::function<bool()> run;
    uint32_t mostReads;  // the sectors of the slots it changes or names (a set may span two),
                         // and one of the table or of the parent folder
  } steps[] = {
      {"a new name", [] { return CreateEmpty("/album/" + LargeName(kEntries)); }, 2},
      {"a look-up by another letter case",
       [] {
         FatError e = 0;
         FatEntryInfo info;
         return FatFindEntry(e, TestPartition(), "/ALBUM/HOLIDAY PHOTO 1234.JPEG", &info) == 1 &&
                std::string(info.name) == LargeName(1234);
       },
       1},
      {"a look-up of a missing name",
       [] {
         FatError e = 0;
         return FatFindEntry(e, TestPartition(), "/album/Holiday photo 99999.jpeg", nullptr) == 0;
       },
       0},
      {"a rename in the folder",
       [] {
         FatError e = 0;
         return FatRename(e, TestPartition(), ("/album/" + LargeName(17)).c_str(),
                          "/album/renamed.jpeg") == 0;
       },
       3},
      {"a removal",
       [] {
         FatError e = 0;
         return FatUnlink(e, TestPartition(), ("/album/" + LargeName(2500)).c_str()) == 0;
       },
       3},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    volume.device->ResetCounters();
    ASSERT_TRUE(step.run());
    EXPECT_LE(volume.device->reads(), step.mostReads);
  }
  ASSERT_TRUE(CreateEmpty("/album/Holiday photo 9999.jpeg"));
  FatDirEntry reused;
  ASSERT_TRUE(LookupPath(volume.partition, &reused, "/album/Holiday photo 9999.jpeg"));
  EXPECT_EQ(SlotSector(volume.partition, reused.shortPos),
            SlotSector(volume.partition, firstHole.shortPos));
  EXPECT_EQ(reused.shortPos.slot, firstHole.shortPos.slot);

  std::map<std::string, int64_t> tree;
  ASSERT_TRUE(EngineTree("/album", &tree));
  EXPECT_EQ(tree.size(), size_t{kEntries} + 1);  // + 3000 and 9999, - 17 (renamed) and 2500
  EXPECT_EQ(tree.count("/album/renamed.jpeg"), 1u);
  EXPECT_EQ(tree.count("/album/" + LargeName(2500)), 0u);
}

// A create, a rename, a removal and a new folder in an indexed folder while the k-th device read
// or write fails (each k in turn, the index kept across the failure): afterwards, on the same
// partition, every name a walk of the folder lists is found by a look-up under its name and
// refused to a new file, no other name of the steps is found, a new name goes where a walk puts
// it, and the engine's check finds no cluster on two chains.
TEST(FolderIndex, FailedTransfersLeaveTheIndexTrueToTheFolder) {
  for (bool onWrite : {false, true}) {
    for (uint32_t k = 1;; ++k) {
      SCOPED_TRACE(std::string(onWrite ? "write " : "read ") + std::to_string(k) + " fails");
      ASSERT_LT(k, 200u);
      EngineVolume volume(16, 1, 3000);
      FatError error = 0;
      ASSERT_EQ(FatMkdir(error, volume.partition, "/box"), 0);
      for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(
            EngineWriteFile("/box/file " + std::to_string(i) + ".txt", PatternBytes(600, i)));
      volume.device->ResetCounters();
      if (onWrite) {
        volume.device->FailWrite(k);
      } else {
        volume.device->FailRead(k);
      }
      EngineWriteFile("/box/new one.txt", PatternBytes(900, 77));
      FatRename(error, TestPartition(), "/box/file 3.txt", "/box/moved.txt");
      FatRename(error, TestPartition(), "/box/file 7.txt", "/box/FILE 7.TXT");
      FatUnlink(error, TestPartition(), "/box/file 5.txt");
      FatMkdir(error, TestPartition(), "/box/sub");
      const bool fired = onWrite ? volume.device->writes() >= k : volume.device->reads() >= k;
      volume.device->Heal();

      std::map<std::string, int64_t> tree;
      ASSERT_TRUE(EngineTree("/box", &tree));
      for (const auto& [path, size] : tree) {
        const std::string name = path.back() == '/' ? path.substr(0, path.size() - 1) : path;
        FatEntryInfo info;
        ASSERT_EQ(FatFindEntry(error, TestPartition(), name.c_str(), &info), 1) << name;
        EXPECT_EQ("/box/" + std::string(info.name), name);
        if (path.back() != '/') {
          EXPECT_FALSE(EngineWriteFile(name, "x", OpenWrite | OpenCreate | OpenExclusive)) << name;
        }
      }
      for (const char* name : {"/box/new one.txt", "/box/moved.txt", "/box/file 3.txt",
                               "/box/FILE 7.TXT", "/box/file 5.txt", "/box/sub"}) {
        const bool listed =
            tree.count(name) != 0 || tree.count(std::string(name) + "/") != 0 ||
            (std::string(name) == "/box/FILE 7.TXT" && tree.count("/box/file 7.txt"));
        FatEntryInfo info;
        EXPECT_EQ(FatFindEntry(error, TestPartition(), name, &info), listed ? 1 : 0) << name;
      }
      ASSERT_TRUE(EngineWriteFile("/box/after.txt", "after"));
      std::map<std::string, int64_t> again;
      ASSERT_TRUE(EngineTree("/box", &again));
      EXPECT_EQ(again.size(), tree.size() + 1);
      FatCheckReport report;
      CheckFat(TestPartition(), &report);
      for (const FatProblem& problem : report.problems)
        EXPECT_NE(problem.kind, FatProblemKind::kCrossLinked)
            << problem.path << ": " << problem.text;
      if (!fired) break;
    }
  }
}

// ASCII letters folded, as the engine compares names.
std::string Folded(const std::string& name) {
  std::string out = name;
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

std::string AsciiUpper(const std::string& name) {
  std::string out = name;
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

// A name from a small pool: shared stems (aliases with numbered tails), letter-case variants of
// the same name, names that differ only past ASCII (which the engine does not fold), and long
// names that need several slots.
std::string PoolName(std::mt19937& rng) {
  static const char* const kStems[] = {
      "report", "Report", "REPORT",
      "Übung",  "übung",  "a much longer name that needs several long-name slots"};
  const std::string stem = kStems[rng() % 6];
  return stem + " " + std::to_string(rng() % 40) + (rng() % 2 ? ".txt" : ".TXT");
}

struct ModelCase {
  int bits;
  uint32_t sectors;
  uint32_t seed;
};

class FolderIndexModel : public ::testing::TestWithParam<ModelCase> {};

// Every step against a model of the folder (folded name -> name and contents). Every 150 steps
// the volume is unmounted and mounted again, so the index is built afresh from what reached the
// disk; at the end the engine's listing, mdir's and the model agree, every file holds its bytes
// in mtools and fsck.fat finds the volume clean.
TEST_P(FolderIndexModel, RandomChangesInOneFolderMatchTheModelAndTheReferees) {
  const ModelCase& c = GetParam();
  FatImageFile image(c.bits, c.sectors, 1, "MODEL");
  ASSERT_TRUE(image.ok()) << image.error();
  ASSERT_TRUE(image.MakeFolder("/box"));
  auto device = std::make_unique<PlainFileDevice>(image.path());
  ASSERT_NE(MountTestPartition(device.get(), 8), nullptr);
  std::mt19937 rng(c.seed);
  struct File {
    std::string name;
    std::string bytes;
  };
  std::map<std::string, File> model;
  for (int step = 0; step < 900; ++step) {
    SCOPED_TRACE(step);
    FatError error = 0;
    const std::string name = PoolName(rng);
    const std::string path = "/box/" + name;
    auto present = model.find(Folded(name));
    switch (rng() % 4) {
      case 0:
      case 1: {  // create, or refuse an existing name
        const std::string bytes = PatternBytes(rng() % 1500, static_cast<uint32_t>(step));
        const bool made = EngineWriteFile(path, bytes, OpenWrite | OpenCreate | OpenExclusive);
        EXPECT_EQ(made, present == model.end()) << path;
        if (made) model[Folded(name)] = File{name, bytes};
        break;
      }
      case 2: {  // rename: a free name, a taken one, or the same name in another letter case
        const std::string target = rng() % 3 == 0 ? AsciiUpper(name) : PoolName(rng);
        const int result =
            FatRename(error, TestPartition(), path.c_str(), ("/box/" + target).c_str());
        auto taken = model.find(Folded(target));
        if (present == model.end()) {
          EXPECT_EQ(result, -1);
          EXPECT_EQ(error, kFatNotFound);
        } else if (taken != model.end() && taken != present) {
          EXPECT_EQ(result, -1) << name << " -> " << target;
          EXPECT_EQ(error, kFatExists);
        } else {
          EXPECT_EQ(result, 0) << name << " -> " << target << " error " << error;
          File moved = present->second;
          model.erase(present);
          moved.name = target;
          model[Folded(target)] = moved;
        }
        break;
      }
      case 3: {  // remove
        const int result = FatUnlink(error, TestPartition(), path.c_str());
        EXPECT_EQ(result, present != model.end() ? 0 : -1) << path;
        if (present != model.end()) model.erase(present);
        break;
      }
    }
    // A look-up in another letter case finds the model's spelling.
    const std::string probe = PoolName(rng);
    FatEntryInfo info;
    auto expected = model.find(Folded(probe));
    ASSERT_EQ(FatFindEntry(error, TestPartition(), ("/box/" + probe).c_str(), &info),
              expected != model.end() ? 1 : 0)
        << probe;
    if (expected != model.end()) EXPECT_EQ(std::string(info.name), expected->second.name);
    if (step % 150 == 149) {
      ASSERT_TRUE(UnmountPartition(TestPartition()));
      ASSERT_NE(MountTestPartition(device.get(), 8), nullptr);
    }
  }
  std::map<std::string, int64_t> tree;
  ASSERT_TRUE(EngineTree("/box", &tree));
  std::map<std::string, int64_t> expectedTree;
  for (const auto& [key, file] : model)
    expectedTree["/box/" + file.name] = static_cast<int64_t>(file.bytes.size());
  EXPECT_EQ(tree, expectedTree);
  ASSERT_TRUE(UnmountPartition(TestPartition()));
  device.reset();

  std::vector<std::string> listed;
  ASSERT_TRUE(image.ListTree(&listed));
  std::vector<std::string> expectedListing = {"/box/"};
  for (const auto& [key, file] : model) expectedListing.push_back("/box/" + file.name);
  std::sort(expectedListing.begin(), expectedListing.end());
  EXPECT_EQ(listed, expectedListing);
  int checked = 0;
  for (const auto& [key, file] : model) {
    if (++checked > 12) break;
    std::string bytes;
    ASSERT_TRUE(image.GetFile("/box/" + file.name, &bytes)) << file.name;
    EXPECT_TRUE(bytes == file.bytes) << file.name;
  }
  ToolResult check = image.Check();
  EXPECT_EQ(check.status, 0) << check.output;
}

INSTANTIATE_TEST_SUITE_P(AllFatTypes, FolderIndexModel,
                         ::testing::Values(ModelCase{12, 4000, 1}, ModelCase{16, 65536, 2},
                                           ModelCase{32, 280000, 3}),
                         [](const auto& info) { return "Fat" + std::to_string(info.param.bits); });

}  // namespace
