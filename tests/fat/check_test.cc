// SPDX-License-Identifier: GPL-3.0-or-later
// The consistency check on FAT images made by mkfs.fat and mtools and then damaged by editing
// their bytes: each damage is found (and fsck.fat, the referee, finds the image damaged too); a
// clean image is clean for both; the repair frees lost clusters, after which fsck.fat is content.
#include "fat/check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "fat/mount.h"
#include "tests/support/fault_device.h"
#include "tests/support/fat_images.h"
#include "volume/plain_device.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t Le16(const Bytes& b, size_t at) { return b[at] | (b[at + 1] << 8); }

// Where a FAT16 image keeps its tables and root folder, read from its boot sector here.
struct Fat16Places {
  size_t fat;       // byte offset of the first table
  size_t fatBytes;  // bytes of one table
  size_t root;      // byte offset of the root folder
  size_t data;      // byte offset of cluster 2
  size_t cluster;   // bytes per cluster
};

Fat16Places PlacesOf(const Bytes& image) {
  const size_t sector = Le16(image, 11);
  Fat16Places p;
  p.fat = Le16(image, 14) * sector;
  p.fatBytes = Le16(image, 22) * sector;
  p.root = p.fat + image[16] * p.fatBytes;
  p.data = p.root + Le16(image, 17) * 32;
  p.cluster = image[13] * sector;
  return p;
}

// Sets FAT16 entry `cluster` to `value` in both tables.
void SetEntry(Bytes& image, const Fat16Places& p, uint32_t cluster, uint16_t value) {
  for (size_t table = 0; table < 2; ++table) {
    image[p.fat + table * p.fatBytes + cluster * 2] = value & 0xFF;
    image[p.fat + table * p.fatBytes + cluster * 2 + 1] = value >> 8;
  }
}

// The root folder's short entry number `slot` (no long names in these images).
uint8_t* RootEntry(Bytes& image, const Fat16Places& p, size_t slot) {
  return &image[p.root + slot * 32];
}

class FatCheckTest : public ::testing::Test {
 public:
  void SetUp() override {
    image_ = std::make_unique<FatImageFile>(16, 20480, 4, "CHECKS");
    ASSERT_TRUE(image_->ok()) << image_->error();
    // 8.3 names only, so that slot n of the root is the n-th file (after the label).
    ASSERT_TRUE(image_->PutFile("/A.TXT", std::string(5000, 'a')));  // 3 clusters of 2048
    ASSERT_TRUE(image_->PutFile("/B.TXT", std::string(3000, 'b')));  // 2 clusters
    ASSERT_TRUE(image_->PutFile("/C.TXT", "c"));                     // 1 cluster
    clean_ = LoadImage(image_->path());
    places_ = PlacesOf(clean_);
  }

  // The check's problems of `image`, and whether fsck.fat -n found it clean.
  std::vector<FatProblem> Check(const Bytes& image, bool* fsckClean) {
    const std::string path = ScratchPath("vl_check_");
    EXPECT_TRUE(StoreImage(path, image));
    *fsckClean = RunTool({"fsck.fat", "-n", path}).status == 0;
    std::remove(path.c_str());
    MemoryDevice device(image);
    FatPartition* partition = MountPartition(&device, 8);
    EXPECT_NE(partition, nullptr);
    FatCheckReport report;
    if (partition != nullptr) {
      CheckFat(partition, &report);
      UnmountPartition(partition);
    }
    return report.problems;
  }

  // The slot of the first file entry in the root (mkfs.fat puts the label first).
  size_t FileSlot(size_t n) const {
    size_t seen = 0;
    for (size_t slot = 0; slot < 512; ++slot) {
      const uint8_t* e = &clean_[places_.root + slot * 32];
      if (e[0] == 0) break;
      if (e[0] == 0xE5 || (e[11] & 0x08) != 0) continue;
      if (seen++ == n) return slot;
    }
    ADD_FAILURE() << "no file " << n;
    return 0;
  }

  std::unique_ptr<FatImageFile> image_;
  Bytes clean_;
  Fat16Places places_;
};

TEST_F(FatCheckTest, CleanImageIsCleanForBoth) {
  bool fsckClean = false;
  EXPECT_TRUE(Check(clean_, &fsckClean).empty());
  EXPECT_TRUE(fsckClean);
}

TEST_F(FatCheckTest, EveryDamageIsFoundAsFsckFindsIt) {
  const struct {
    const char* name;
    FatProblemKind kind;
    const char* path;
    std::function<void(Bytes&, const Fat16Places&, FatCheckTest&)> damage;
  } cases[] = {
      {"two entries on one chain", FatProblemKind::kCrossLinked, "/B.TXT",
       [](Bytes& b, const Fat16Places& p, FatCheckTest& t) {
         uint8_t* a = RootEntry(b, p, t.FileSlot(0));
         uint8_t* second = RootEntry(b, p, t.FileSlot(1));
         second[26] = a[26];
         second[27] = a[27];
       }},
      {"lost clusters", FatProblemKind::kLostClusters, "/",
       [](Bytes& b, const Fat16Places& p, FatCheckTest&) {
         SetEntry(b, p, 40, 41);
         SetEntry(b, p, 41, 0xFFFF);
       }},
      {"first cluster past the volume", FatProblemKind::kPastVolume, "/C.TXT",
       [](Bytes& b, const Fat16Places& p, FatCheckTest& t) {
         uint8_t* c = RootEntry(b, p, t.FileSlot(2));
         c[26] = 0xF0;
         c[27] = 0xFF;
       }},
      {"a chain that loops", FatProblemKind::kLoop, "/A.TXT",
       [](Bytes& b, const Fat16Places& p, FatCheckTest& t) {
         const uint8_t* a = RootEntry(b, p, t.FileSlot(0));
         const uint16_t first = static_cast<uint16_t>(a[26] | (a[27] << 8));
         SetEntry(b, p, first + 2, first);  // its last cluster links back to its first
       }},
      {"a bad short name", FatProblemKind::kBadName, "/",
       [](Bytes& b, const Fat16Places& p, FatCheckTest& t) {
         RootEntry(b, p, t.FileSlot(2))[1] = '?';
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes damaged = clean_;
    c.damage(damaged, places_, *this);
    bool fsckClean = true;
    const std::vector<FatProblem> problems = Check(damaged, &fsckClean);
    EXPECT_FALSE(fsckClean);
    bool found = false;
    for (const FatProblem& problem : problems) {
      if (problem.kind == c.kind) {
        found = true;
        if (std::string(c.path) != "/") EXPECT_EQ(problem.path, c.path) << problem.text;
      }
    }
    EXPECT_TRUE(found) << problems.size();
  }
}

// Lost clusters, as a kill between a table write and the entry's can leave them: freed, and
// fsck.fat then finds the image clean and the files as they were.
TEST_F(FatCheckTest, RepairFreesLostClusters) {
  Bytes damaged = clean_;
  SetEntry(damaged, places_, 40, 41);
  SetEntry(damaged, places_, 41, 42);
  SetEntry(damaged, places_, 42, 0xFFFF);
  SetEntry(damaged, places_, 50, 0xFFFF);
  MemoryDevice device(damaged);
  FatPartition* partition = MountPartition(&device, 8);
  ASSERT_NE(partition, nullptr);
  FatCheckReport report;
  CheckFat(partition, &report);
  EXPECT_EQ(report.lostClusters, 4u);
  EXPECT_EQ(report.lostChains, 2u);
  FatRepairReport repaired;
  EXPECT_TRUE(RepairFat(partition, report, &repaired));
  EXPECT_EQ(repaired.freedClusters, 4u);
  CheckFat(partition, &report);
  EXPECT_TRUE(report.clean());
  UnmountPartition(partition);
  const std::string path = ScratchPath("vl_repaired_");
  ASSERT_TRUE(StoreImage(path, device.image()));
  ToolResult check = RunTool({"fsck.fat", "-n", path});
  EXPECT_EQ(check.status, 0) << check.output;
  ToolResult a = RunTool({"mtype", "-i", path, "::/A.TXT"}, false);
  EXPECT_EQ(a.output, std::string(5000, 'a'));
  std::remove(path.c_str());
}

// A repair stopped at any write (every later one refused, as after a kill) leaves a volume on
// which no two entries share a cluster, fsck.fat finds nothing worse than what an interruption
// leaves (lost clusters, the rename's second name), every file reads as before, and a repair run
// again afterwards leaves it clean for fsck.fat. The damage: two lost chains, and a second name
// on B.TXT's chain marked as a rename's source.
TEST_F(FatCheckTest, RepairStoppedAtAnyWriteLeavesAVolumeFsckAccepts) {
  Bytes damaged = clean_;
  SetEntry(damaged, places_, 40, 41);
  SetEntry(damaged, places_, 41, 0xFFFF);
  SetEntry(damaged, places_, 60, 0xFFFF);
  const size_t b = FileSlot(1);
  size_t free = b + 1;
  while (RootEntry(damaged, places_, free)[0] != 0) ++free;
  std::copy_n(RootEntry(damaged, places_, b), 32, RootEntry(damaged, places_, free));
  std::copy_n("OLDNAME TXT", 11, RootEntry(damaged, places_, free));
  RootEntry(damaged, places_, free)[12] |= 0x80;  // marked as the source of a rename

  // What fsck.fat may say of a volume a kill left: the pair the repair had not yet parted, the
  // lost clusters it had not yet freed, and tables that differ where the kill fell between the
  // two copies. After a repair run to its end: nothing.
  const std::string leftPair = "/B.TXT  and\n/OLDNAME.TXT\n  share clusters.";
  auto referee = [&](const Bytes& image, bool afterRepair) {
    const std::string path = ScratchPath("vl_killed_repair_");
    EXPECT_TRUE(StoreImage(path, image));
    ToolResult check = RunTool({"fsck.fat", "-n", path});
    if (afterRepair) {
      EXPECT_EQ(check.status, 0) << check.output;
      EXPECT_EQ(check.output.find("share"), std::string::npos) << check.output;
      EXPECT_EQ(check.output.find("differ"), std::string::npos) << check.output;
    }
    const size_t shared = check.output.find("share");
    if (shared != std::string::npos) {
      EXPECT_NE(check.output.find(leftPair), std::string::npos) << check.output;
      EXPECT_EQ(check.output.find("share", shared + 1), std::string::npos) << check.output;
    }
    for (const char* worse : {"Bad", "beyond", "free cluster", "Contains", "loop"})
      EXPECT_EQ(check.output.find(worse), std::string::npos) << check.output;
    EXPECT_EQ(RunTool({"mtype", "-i", path, "::/A.TXT"}, false).output, std::string(5000, 'a'));
    EXPECT_EQ(RunTool({"mtype", "-i", path, "::/B.TXT"}, false).output, std::string(3000, 'b'));
    EXPECT_EQ(RunTool({"mtype", "-i", path, "::/C.TXT"}, false).output, "c");
    std::remove(path.c_str());
  };
  auto repair = [](SectorDevice* device) {
    FatPartition* partition = MountPartition(device, 8);
    if (partition == nullptr) return false;
    FatCheckReport report;
    CheckFat(partition, &report);
    FatRepairReport repaired;
    const bool done = RepairFat(partition, report, &repaired);
    UnmountPartition(partition);
    return done;
  };

  // The whole repair first, counting its writes.
  uint32_t total = 0;
  {
    MemoryDevice disk(damaged);
    FaultDevice counting(&disk);
    ASSERT_TRUE(repair(&counting));
    total = counting.writes();
    referee(disk.image(), true);
  }
  ASSERT_GT(total, 1u);
  for (uint32_t stop = 1; stop <= total; ++stop) {
    SCOPED_TRACE("stopped at write " + std::to_string(stop) + " of " + std::to_string(total));
    MemoryDevice disk(damaged);
    FaultDevice killed(&disk);
    killed.FailWrite(stop, true);
    static_cast<void>(repair(&killed));
    referee(disk.image(), false);
    // Run again on what the kill left, the repair completes it.
    ASSERT_TRUE(repair(&disk));
    referee(disk.image(), true);
  }
}

}  // namespace
