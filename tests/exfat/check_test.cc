// SPDX-License-Identifier: GPL-3.0-or-later
// The consistency check on exFAT images made by mkfs.exfat and filled by exfat-fuse, then damaged
// by editing their bytes: each damage is found, and fsck.exfat -n (the referee) finds the image
// damaged too; a clean image is clean for both; the repair frees lost clusters, after which
// fsck.exfat is content, and a kill at any of its writes leaves no stream on a free cluster.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "exfat/checksums.h"
#include "exfat/le_fields.h"
#include "tests/exfat/image_places.h"
#include "tests/exfat/seam_helpers.h"
#include "tests/support/fault_device.h"

namespace {

uint32_t FirstCluster(const Image& img, const std::string& name) {
  return exfat::Get32(&img[SetOf(img, name) + 32 + 20]);
}

void ResumSet(Image& img, uint64_t set) {
  uint32_t count = 1 + img[set + 1];
  exfat::Put16(&img[set + 2], exfat::EntrySetChecksum(&img[set], count));
}

// Sets or clears the allocation bitmap's bit of `cluster`.
void SetBitmapBit(Image& img, uint32_t cluster, bool used) {
  const Places p = Locate(img);
  const uint64_t root = p.ClusterByte(p.rootCluster);
  for (uint64_t e = root; e < root + (512u << p.clusterShift); e += 32) {
    if (img[e] != 0x81) continue;
    uint8_t& byte = img[p.ClusterByte(exfat::Get32(&img[e + 20])) + (cluster - 2) / 8];
    const uint8_t bit = static_cast<uint8_t>(1u << ((cluster - 2) % 8));
    byte = used ? (byte | bit) : (byte & ~bit);
    return;
  }
  ADD_FAILURE() << "no allocation bitmap";
}

FsCheck CheckOf(Image image, bool repair, Image* after = nullptr) {
  MemoryDevice device(std::move(image));
  FsStatus status;
  auto fs = MountOn(device, device.image().size() / 512, &status, !repair);
  FsCheck check;
  if (!fs) {
    ADD_FAILURE() << status.words();
    return check;
  }
  FsStatus checked = fs->CheckConsistency(repair, &check);
  EXPECT_TRUE(checked.ok()) << checked.words();
  fs.reset();
  if (after) *after = device.image();
  return check;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  return all;
}

class ExfatCheckTest : public testing::Test {
 protected:
  void SetUp() override {
    image_ = std::make_unique<ExfatImageFile>(8ull << 20, 4096);
    ASSERT_TRUE(image_->ok()) << image_->error();
    ExfatModel model = {{"/folder/", std::nullopt},
                        {"/folder/inner.txt", ExfatPattern(100, 1)},
                        {"/alpha.bin", ExfatPattern(4096, 2)},
                        {"/beta.bin", ExfatPattern(4096, 3)}};
    std::string why;
    ASSERT_TRUE(image_->Fill(model, &why)) << why;
    // alpha grows past beta: its clusters become a chain in the FAT.
    ASSERT_TRUE(image_->Fill({{"/alpha.bin", ExfatPattern(4 * 4096, 4)}}, &why)) << why;
    good_ = LoadImage(image_->path());
    ASSERT_FALSE(good_.empty());
    places_ = Locate(good_);
    ASSERT_NE(SetOf(good_, "alpha.bin"), 0u);
    ASSERT_NE(SetOf(good_, "beta.bin"), 0u);
  }
  // fsck.exfat -n on `image`, stored over the scratch file.
  ToolResult Referee(const Image& image) {
    EXPECT_TRUE(StoreImage(image_->path(), image));
    return CheckExfat(image_->path());
  }
  // A free cluster near the volume's end.
  uint32_t FreeCluster() const { return places_.clusterCount + 1 - 3; }

  std::unique_ptr<ExfatImageFile> image_;
  Image good_;
  Places places_;
};

TEST_F(ExfatCheckTest, CleanVolumeIsCleanForBoth) {
  ASSERT_EQ(Referee(good_).status, 0) << Referee(good_).output;
  FsCheck check = CheckOf(good_, false);
  EXPECT_TRUE(check.problems.empty()) << Joined(check.problems);
  EXPECT_EQ(check.files, 3u);
  EXPECT_EQ(check.folders, 2u);
  EXPECT_EQ(check.lostUnits, 0u);
  EXPECT_FALSE(check.repairable);
}

TEST_F(ExfatCheckTest, EveryDamageIsFoundAsFsckFindsIt) {
  const Places p = places_;
  const uint32_t spare = FreeCluster();
  struct Damage {
    const char* what;
    std::function<void(Image&)> apply;
    const char* problem;  // part of the problem line
    // fsck.exfat 1.2.0 does not compare the bitmap with the streams' clusters beyond those in
    // use, nor look at the characters of names: those two it passes as clean.
    bool refereeSees = true;
  };
  const Damage kDamages[] = {
      {"cross-link: beta on alpha's first cluster",
       [](Image& i) {
         uint64_t s = SetOf(i, "beta.bin");
         exfat::Put32(&i[s + 32 + 20], FirstCluster(i, "alpha.bin"));
         ResumSet(i, s);
       },
       "/beta.bin: shares cluster"},
      {"lost cluster set in the bitmap", [spare](Image& i) { SetBitmapBit(i, spare, true); },
       "/: 1 clusters are in use", false},
      {"chain into a free cluster",
       [](Image& i) { SetBitmapBit(i, FirstCluster(i, "beta.bin"), false); },
       "/beta.bin: uses cluster"},
      {"entry set checksum", [](Image& i) { i[SetOf(i, "beta.bin") + 64 + 2] = 'B'; },
       "/Beta.bin: its entry set's checksum does not match"},
      {"chain loops",
       [p](Image& i) {
         uint32_t first = FirstCluster(i, "alpha.bin");
         uint32_t next = exfat::Get32(&i[p.FatByte(first)]);
         exfat::Put32(&i[p.FatByte(next)], first);
       },
       "/alpha.bin: its chain comes back to cluster"},
      {"chain past the volume",
       [p](Image& i) { exfat::Put32(&i[p.FatByte(FirstCluster(i, "alpha.bin"))], 0x7FFFFFF0); },
       "/alpha.bin: its clusters lead to cluster 2147483632"},
      {"data length past the chain",
       [](Image& i) {
         uint64_t s = SetOf(i, "alpha.bin");
         exfat::Put64(&i[s + 32 + 24], 8 * 4096);
         ResumSet(i, s);
       },
       "/alpha.bin: its data length needs 8 clusters, its chain has 4"},
      {"valid data length past the data length",
       [](Image& i) {
         uint64_t s = SetOf(i, "beta.bin");
         exfat::Put64(&i[s + 32 + 8], 8192);
         ResumSet(i, s);
       },
       "/beta.bin: its valid data length 8192 is past its data length 4096"},
      {"a name with a forbidden character",
       [](Image& i) {
         uint64_t s = SetOf(i, "beta.bin");
         i[s + 64 + 2 + 2 * 4] = ':';  // "beta:bin"
         const std::u16string upper = u"BETA:BIN";
         exfat::Put16(&i[s + 32 + 4],
                      exfat::NameHash(reinterpret_cast<const uint16_t*>(upper.data()), 8));
         ResumSet(i, s);
       },
       "/beta:bin: its name is not allowed", false},
  };
  for (const Damage& damage : kDamages) {
    SCOPED_TRACE(damage.what);
    Image image = good_;
    damage.apply(image);
    FsCheck check = CheckOf(image, false);
    EXPECT_NE(Joined(check.problems).find(damage.problem), std::string::npos)
        << Joined(check.problems);
    ToolResult referee = Referee(image);
    EXPECT_EQ(referee.status != 0, damage.refereeSees) << referee.output;
  }
}

TEST_F(ExfatCheckTest, RepairFreesLostClustersAndNothingElse) {
  Image damaged = good_;
  SetBitmapBit(damaged, FreeCluster(), true);
  SetBitmapBit(damaged, FreeCluster() + 1, true);
  exfat::Put32(&damaged[places_.FatByte(FreeCluster())], FreeCluster() + 1);  // a lost chain
  exfat::Put32(&damaged[places_.FatByte(FreeCluster() + 1)], 0xFFFFFFFF);
  FsCheck before = CheckOf(damaged, false);
  EXPECT_EQ(before.lostUnits, 2u);
  EXPECT_TRUE(before.repairable);

  Image repaired;
  FsCheck check = CheckOf(damaged, true, &repaired);
  EXPECT_EQ(check.freedUnits, 2u);
  EXPECT_TRUE(check.problems.empty()) << Joined(check.problems);
  EXPECT_EQ(check.lostUnits, 0u);
  EXPECT_EQ(exfat::Get32(&repaired[places_.FatByte(FreeCluster())]), 0u);
  ToolResult referee = Referee(repaired);
  EXPECT_EQ(referee.status, 0) << referee.output;
  ExfatModel tree;
  std::string why;
  ASSERT_TRUE(ReadExfatTree(image_->path(), &tree, &why)) << why;
  EXPECT_EQ(tree["/alpha.bin"], ExfatPattern(4 * 4096, 4));
  EXPECT_EQ(tree["/beta.bin"], ExfatPattern(4096, 3));
  EXPECT_EQ(tree["/folder/inner.txt"], ExfatPattern(100, 1));
}

TEST_F(ExfatCheckTest, RepairLeavesLostClustersWhereAFolderCannotBeWalked) {
  Image damaged = good_;
  SetBitmapBit(damaged, FreeCluster(), true);
  // The folder's chain leaves the heap: what it holds is unknown, so nothing is freed.
  exfat::Put32(&damaged[places_.FatByte(FirstCluster(damaged, "folder"))], 0x7FFFFFF0);
  uint64_t s = SetOf(damaged, "folder");
  damaged[s + 32 + 1] &= static_cast<uint8_t>(~0x02);  // chained, so the FAT is followed
  ResumSet(damaged, s);
  Image after;
  FsCheck check = CheckOf(damaged, true, &after);
  EXPECT_FALSE(check.repairable);
  EXPECT_EQ(check.freedUnits, 0u);
  EXPECT_EQ(after, damaged);
}

// A kill at each write of the repair: every stream's clusters stay in use.
TEST_F(ExfatCheckTest, KillDuringRepairLeavesOnlyLostOrFreeClusters) {
  Image damaged = good_;
  for (uint32_t k = 0; k < 3; ++k) SetBitmapBit(damaged, FreeCluster() - 40 * k, true);
  bool finished = false;
  for (uint32_t kill = 1; !finished && kill < 20; ++kill) {
    SCOPED_TRACE("write " + std::to_string(kill));
    MemoryDevice memory(damaged);
    FaultDevice device(&memory);
    {
      auto fs = MountOn(device, damaged.size() / 512);
      ASSERT_TRUE(fs);
      device.ResetCounters();
      device.FailWrite(kill, true);
      FsCheck check;
      finished = fs->CheckConsistency(true, &check).ok();
    }
    FsCheck after = CheckOf(memory.image(), false);
    for (const std::string& line : after.problems)
      EXPECT_NE(line.find("clusters are in use but no entry reaches them"), std::string::npos)
          << line;
  }
  EXPECT_TRUE(finished);
}

// A file open for writing holds clusters its set does not name until it is closed: they are not
// lost, and the repair leaves them.
TEST_F(ExfatCheckTest, OpenFilesClustersAreNotLost) {
  MemoryDevice device(good_);
  auto fs = MountOn(device, good_.size() / 512);
  ASSERT_TRUE(fs);
  std::unique_ptr<FsFile> file;
  ASSERT_TRUE(fs->Open("/beta.bin", kFsOpenWrite, &file).ok());
  const std::string grown = ExfatPattern(5 * 4096, 9);
  ASSERT_TRUE(file->Write(0, grown.data(), grown.size()).ok());
  FsCheck check;
  ASSERT_TRUE(fs->CheckConsistency(true, &check).ok());
  EXPECT_EQ(check.lostUnits, 0u);
  EXPECT_EQ(check.freedUnits, 0u);
  ASSERT_TRUE(file->Close().ok());
  std::string bytes;
  ASSERT_TRUE(SeamGet(*fs, "/beta.bin", &bytes).ok());
  EXPECT_TRUE(bytes == grown);
  fs.reset();
  ToolResult referee = Referee(device.image());
  EXPECT_EQ(referee.status, 0) << referee.output;
  ExfatModel tree;
  std::string why;
  ASSERT_TRUE(ReadExfatTree(image_->path(), &tree, &why)) << why;
  EXPECT_TRUE(tree["/beta.bin"] == grown);
}

}  // namespace
