// SPDX-License-Identifier: GPL-3.0-or-later
// Damaged volumes: each spoil of a good tool-made image is refused at mount or gives a clear
// error where it is met, never a hang, and a volume read from its backup boot region stays
// read-only.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "exfat/checksums.h"
#include "exfat/le_fields.h"
#include "tests/exfat/image_places.h"
#include "tests/exfat/seam_helpers.h"

namespace {

// Spoils a healthy volume in memory and checks how the engine answers. The fixture keeps the good
// image and the places of its structures, and both tests start each round from that image. The
// first test runs a table of spoils, each naming the stage that must object: mount, listing the
// root, or using the target. The second flips random bits and asks that calls return. A spoil
// aimed past a checksum has to mend that checksum afterwards, or the engine stops there and the
// intended check is not reached.
void ResumBootRegion(Image& img, uint64_t first) {
  // The sum covers sectors 0 to 10 of the region and is repeated through all of sector 11, 128
  // times. Edit the region first and call this last; `first` is 0 for the main region, 12 for the
  // backup.
  uint32_t sum = exfat::BootRegionChecksum(&img[first * 512]);
  for (uint32_t i = 0; i < 512; i += 4) exfat::Put32(&img[(first + 11) * 512 + i], sum);
}

void ResumSet(Image& img, uint64_t set) {
  // Byte 1 of the file entry counts the entries after it: 2 for a short name, so 3 entries of 32
  // bytes are summed. The result goes into bytes 2 and 3, which the sum itself skips.
  uint32_t count = 1 + img[set + 1];
  exfat::Put16(&img[set + 2], exfat::EntrySetChecksum(&img[set], count));
}

enum class Expect { kMountFails, kReadOnlyFromBackup, kListFails, kOpenFails };

struct Spoil {
  const char* what;
  std::function<void(Image&)> apply;
  Expect expect;
  int code;
  const char* words;  // part of the engine's words
};

class DamagedTest : public testing::Test {
 protected:
  void SetUp() override {
    ExfatImageFile image(8ull << 20, 4096);
    ASSERT_TRUE(image.ok()) << image.error();
    ExfatModel model = {{"/folder/", std::nullopt},
                        {"/folder/inner.txt", ExfatPattern(100, 1)},
                        {"/alpha.bin", ExfatPattern(4096, 2)},
                        {"/beta.bin", ExfatPattern(4096, 3)}};
    std::string why;
    ASSERT_TRUE(image.Fill(model, &why)) << why;
    // alpha grows past beta: its clusters become a chain in the FAT.
    ASSERT_TRUE(image.Fill({{"/alpha.bin", ExfatPattern(4 * 4096, 4)}}, &why)) << why;
    good_ = LoadImage(image.path());
    ASSERT_FALSE(good_.empty());
    places_ = Locate(good_);
  }
  Image good_;
  Places places_;
};

TEST_F(DamagedTest, EachSpoilIsRefusedOrReportedWhereItIsMet) {
  const Places p = places_;
  const Spoil kSpoils[] = {
      {"main boot checksum", [](Image& i) { i[300] ^= 1; }, Expect::kReadOnlyFromBackup, 0, ""},
      {"main boot signature", [](Image& i) { i[510] = 0; }, Expect::kReadOnlyFromBackup, 0, ""},
      {"both boot checksums",
       [](Image& i) {
         i[300] ^= 1;
         i[12 * 512 + 300] ^= 1;
       },
       Expect::kMountFails, EIO, "checksum"},
      {"cluster heap past the volume",
       [](Image& i) {
         // Byte 92 holds the cluster count, and four times as many clusters cannot fit the device.
         // Both regions get the change and a fresh checksum, so the geometry check must refuse and
         // no good backup remains.
         exfat::Put32(&i[92], exfat::Get32(&i[92]) * 4);
         std::memcpy(&i[12 * 512], &i[0], 512);
         ResumBootRegion(i, 0);
         ResumBootRegion(i, 12);
       },
       Expect::kMountFails, EIO, "boot region"},
      {"root folder chain loops",
       [p](Image& i) { exfat::Put32(&i[p.FatByte(p.rootCluster)], p.rootCluster); },
       Expect::kMountFails, EIO, "loops"},
      {"up-case table checksum",
       [](Image& i) {
         uint64_t root = Locate(i).ClusterByte(Locate(i).rootCluster);
         // Looks through the root's first cluster, 128 entries. Bytes 4 to 7 of the 0x82 entry
         // store the table's checksum; the table itself stays intact.
         for (uint64_t e = root; e < root + 4096; e += 32) {
           if (i[e] == 0x82) i[e + 4] ^= 1;
         }
       },
       Expect::kMountFails, EIO, "up-case"},
      {"no allocation bitmap",
       [](Image& i) {
         uint64_t root = Locate(i).ClusterByte(Locate(i).rootCluster);
         for (uint64_t e = root; e < root + 4096; e += 32) {
           // Clearing the top bit marks the entry as not in use, so the root no longer names a
           // bitmap.
           if (i[e] == 0x81) i[e] = 0x01;
         }
       },
       Expect::kMountFails, EIO, "bitmap"},
      {"entry set checksum", [](Image& i) { i[SetOf(i, "beta.bin") + 64 + 2] = 'B'; },
       Expect::kListFails, EIO, "checksum"},
      {"name hash",
       [](Image& i) {
         uint64_t s = SetOf(i, "beta.bin");
         // Bytes 4 and 5 of the stream extension hold the name hash. Summing the set again leaves
         // the hash as what fails.
         i[s + 32 + 4] ^= 1;
         ResumSet(i, s);
       },
       Expect::kListFails, EIO, "hash"},
      {"folder outside the heap",
       [](Image& i) {
         uint64_t s = SetOf(i, "folder");
         // Bytes 20 to 23 of the stream extension are the first cluster. This number is far above
         // any cluster of an 8 MiB volume, yet listing the root must still succeed: the error
         // belongs to listing the folder itself.
         exfat::Put32(&i[s + 32 + 20], 0x7FFFFFF0);
         ResumSet(i, s);
       },
       Expect::kOpenFails, EIO, "heap"},
      {"file chain loops",
       [p](Image& i) {
         uint64_t s = SetOf(i, "alpha.bin");
         uint32_t first = exfat::Get32(&i[s + 32 + 20]);
         uint32_t next = exfat::Get32(&i[p.FatByte(first)]);
         // The second cluster now points back to the first: with clusters 10 and 11 the chain
         // would read 10, 11, 10, 11. This needs a file whose chain is in the FAT, which the
         // second Fill provides.
         exfat::Put32(&i[p.FatByte(next)], first);
       },
       Expect::kOpenFails, EIO, "loops"},
      {"file chain ends early",
       [p](Image& i) {
         uint64_t s = SetOf(i, "alpha.bin");
         uint32_t first = exfat::Get32(&i[s + 32 + 20]);
         // An end mark after one cluster, while the size of 16384 bytes needs four. The FAT has no
         // checksum to mend.
         exfat::Put32(&i[p.FatByte(first)], 0xFFFFFFFF);
       },
       Expect::kOpenFails, EIO, "ends before"},
      {"valid length past the size",
       [](Image& i) {
         uint64_t s = SetOf(i, "beta.bin");
         exfat::Put64(&i[s + 32 + 8], 1ull << 40);
         ResumSet(i, s);
       },
       Expect::kListFails, EIO, "valid length"},
  };
  for (const Spoil& spoil : kSpoils) {
    SCOPED_TRACE(spoil.what);
    MemoryDevice device(good_);
    spoil.apply(device.image());
    FsStatus status;
    auto fs = MountOn(device, good_.size() / 512, &status);
    if (spoil.expect == Expect::kMountFails) {
      EXPECT_FALSE(fs);
      EXPECT_EQ(status.code(), spoil.code) << status.words();
      EXPECT_NE(status.words().find(spoil.words), std::string::npos) << status.words();
      continue;
    }
    ASSERT_TRUE(fs) << status.words();
    if (spoil.expect == Expect::kReadOnlyFromBackup) {
      ExfatModel tree;
      EXPECT_TRUE(SeamTree(*fs, &tree).ok());
      EXPECT_EQ(tree.size(), 4u);
      EXPECT_EQ(fs->MakeFolder("/x").code(), EROFS);
      EXPECT_EQ(SeamPut(*fs, "/alpha.bin", "new").code(), EROFS);
      continue;
    }
    std::vector<NodeInfo> children;
    FsStatus listed = fs->List("/", &children);
    if (spoil.expect == Expect::kListFails) {
      EXPECT_EQ(listed.code(), spoil.code) << listed.words();
      EXPECT_NE(listed.words().find(spoil.words), std::string::npos) << listed.words();
      continue;
    }
    ASSERT_TRUE(listed.ok()) << listed.words();
    // Chosen by the row's name, so rewording that row means rewording it here too; otherwise
    // /alpha.bin is tried instead.
    std::string target =
        spoil.what == std::string("folder outside the heap") ? "/folder" : "/alpha.bin";
    FsStatus opened;
    if (target == "/folder") {
      opened = fs->List(target, &children);
    } else {
      std::string bytes;
      opened = SeamGet(*fs, target, &bytes);
    }
    EXPECT_EQ(opened.code(), spoil.code) << opened.words();
    EXPECT_NE(opened.words().find(spoil.words), std::string::npos) << opened.words();
    // Nothing that follows the damaged chain frees clusters.
    EXPECT_NE(fs->Remove(target).code(), 0);
  }
}

}  // namespace

namespace {

// Walks everything a damaged volume still shows, to its end; changes are tried too, and must
// end in a result rather than a hang or a fault.
void WalkAndTouch(FileSystem& fs, const std::string& folder, int depth) {
  // A flipped first cluster can make a folder contain itself or a parent. The limit ends such a
  // walk after levels 0 to 8.
  if (depth > 8) return;
  std::vector<NodeInfo> children;
  (void)fs.List(folder, &children);
  for (const NodeInfo& c : children) {
    std::string path = (folder == "/" ? "" : folder) + "/" + c.name;
    if (c.isFolder) {
      WalkAndTouch(fs, path, depth + 1);
      continue;
    }
    std::string bytes;
    (void)SeamGet(fs, path, &bytes);
  }
}

TEST_F(DamagedTest, FlippedMetadataBytesNeverHangOrFault) {
  const Places p = places_;
  // The metadata: boot regions, the FAT, and the first clusters of the heap (bitmap, up-case
  // table, root folder, the small files' folder).
  const uint64_t fatEnd = (uint64_t{p.fatOffset} + 64) * 512;
  const uint64_t heapStart = p.ClusterByte(2);
  const uint64_t heapEnd = p.ClusterByte(2 + 16);
  uint32_t seed = 12345;
  // A xorshift generator with a fixed, nonzero seed (zero would stay zero), so failures repeat.
  // Its state runs on from round to round: to replay round 40, the draws of rounds 0 to 39 must be
  // made first.
  auto next = [&seed]() {
    seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
    return seed;
  };
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    MemoryDevice device(good_);
    int flips = 1 + next() % 3;
    for (int k = 0; k < flips; ++k) {
      uint64_t at;
      switch (next() % 3) {
        case 0:
          at = next() % (24 * 512);
          break;
        case 1:
          at = p.fatOffset * 512ull + next() % (fatEnd - p.fatOffset * 512ull);
          break;
        default:
          at = heapStart + next() % (heapEnd - heapStart);
          break;
      }
      device.image()[at] ^= static_cast<uint8_t>(1u << (next() % 8));
    }
    FsStatus status;
    auto fs = MountOn(device, good_.size() / 512, &status);
    if (!fs) {
      EXPECT_FALSE(status.words().empty());
      continue;
    }
    WalkAndTouch(*fs, "/", 0);
    (void)SeamPut(*fs, "/folder/new.txt", "new");
    (void)fs->Rename("/alpha.bin", "/folder/alpha moved.bin", RenameMode::kKeep);
    (void)fs->Remove("/beta.bin");
    WalkAndTouch(*fs, "/", 0);
    (void)fs->Unmount();
  }
}

}  // namespace
