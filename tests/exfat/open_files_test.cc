// SPDX-License-Identifier: GPL-3.0-or-later
// Open files while their names change, and the hidden-volume range the engine keeps out of.
#include <gtest/gtest.h>

#include <set>

#include "tests/exfat/seam_helpers.h"

namespace {

constexpr uint32_t kCluster = 4096;

// Records which sectors were written.
class WriteLog : public SectorDevice {
 public:
  explicit WriteLog(SectorDevice* inner) : inner_(inner) {}
  int Read(uint64_t s, uint64_t n, uint8_t* b) override { return inner_->Read(s, n, b); }
  int Write(uint64_t s, uint64_t n, const uint8_t* b) override {
    for (uint64_t i = 0; i < n; ++i) written.insert(s + i);
    return inner_->Write(s, n, b);
  }
  int Sync() override { return inner_->Sync(); }
  std::set<uint64_t> written;

 private:
  SectorDevice* inner_;
};

class OpenFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    image_ = std::make_unique<ExfatImageFile>(8ull << 20, kCluster);
    ASSERT_TRUE(image_->ok()) << image_->error();
    std::string why;
    ASSERT_TRUE(
        image_->Fill({{"/a.bin", ExfatPattern(3 * kCluster, 1)}, {"/sub/", std::nullopt}}, &why))
        << why;
  }
  void ExpectClean(const ExfatModel& want) {
    ToolResult check = image_->Check();
    EXPECT_EQ(check.status, 0) << check.output;
    ExfatModel got;
    std::string why;
    ASSERT_TRUE(image_->Read(&got, &why)) << why;
    EXPECT_EQ(ModelDiff(want, got), "");
  }
  std::unique_ptr<ExfatImageFile> image_;
};

TEST_F(OpenFilesTest, RemovedWhileOpenKeepsItsClustersUntilTheLastClose) {
  PlainFileDevice device(image_->path());
  auto fs = MountOn(device, DeviceSectorsOf(image_->path()));
  ASSERT_TRUE(fs);
  const uint64_t freeBefore = fs->Usage().freeBytes;
  std::unique_ptr<FsFile> f;
  ASSERT_TRUE(fs->Open("/a.bin", kFsOpenRead | kFsOpenWrite, &f).ok());
  ASSERT_TRUE(fs->Remove("/a.bin").ok());
  NodeInfo info;
  EXPECT_EQ(fs->Stat("/a.bin", &info).code(), ENOENT);
  // A new file may not take the open file's clusters.
  std::string other = ExfatPattern(4 * kCluster, 7);
  ASSERT_TRUE(SeamPut(*fs, "/other.bin", other).ok());
  std::string more = ExfatPattern(kCluster, 2);
  ASSERT_TRUE(f->Write(3 * kCluster, more.data(), more.size()).ok());
  std::string back(4 * kCluster, '\0');
  size_t done = 0;
  ASSERT_TRUE(f->Read(0, back.data(), back.size(), &done).ok());
  EXPECT_EQ(back, ExfatPattern(3 * kCluster, 1) + more);
  ASSERT_TRUE(f->Close().ok());
  EXPECT_EQ(fs->Usage().freeBytes,
            freeBefore + 3 * kCluster - 4 * kCluster);  // a.bin went, other.bin came
  std::string got;
  ASSERT_TRUE(SeamGet(*fs, "/other.bin", &got).ok());
  EXPECT_EQ(got, other);
  ASSERT_TRUE(fs->Unmount().ok());
  ExpectClean({{"/sub/", std::nullopt}, {"/other.bin", other}});
}

TEST_F(OpenFilesTest, RenamedWhileOpenTakesItsSizeToTheNewName) {
  PlainFileDevice device(image_->path());
  auto fs = MountOn(device, DeviceSectorsOf(image_->path()));
  ASSERT_TRUE(fs);
  std::unique_ptr<FsFile> f, g;
  ASSERT_TRUE(fs->Open("/a.bin", kFsOpenRead | kFsOpenWrite, &f).ok());
  ASSERT_TRUE(fs->Open("/a.bin", kFsOpenRead, &g).ok());
  std::string more = ExfatPattern(2 * kCluster + 3, 3);
  ASSERT_TRUE(f->Write(3 * kCluster, more.data(), more.size()).ok());
  EXPECT_EQ(g->Size(), 5 * kCluster + 3);  // one file, one size for every handle
  ASSERT_TRUE(
      fs->Rename("/a.bin", "/sub/moved with a name longer than one entry.bin", RenameMode::kKeep)
          .ok());
  ASSERT_TRUE(f->Close().ok());
  ASSERT_TRUE(g->Close().ok());
  ASSERT_TRUE(fs->Unmount().ok());
  ExpectClean(
      {{"/sub/", std::nullopt},
       {"/sub/moved with a name longer than one entry.bin", ExfatPattern(3 * kCluster, 1) + more}});
}

TEST_F(OpenFilesTest, ReplacingOpenLeavesTheFileAsItWasUntilClose) {
  PlainFileDevice device(image_->path());
  auto fs = MountOn(device, DeviceSectorsOf(image_->path()));
  ASSERT_TRUE(fs);
  const uint64_t freeBefore = fs->Usage().freeBytes;
  std::unique_ptr<FsFile> r;
  ASSERT_TRUE(fs->Open("/a.bin", kFsOpenWrite | kFsOpenReplace, &r).ok());
  std::string fresh = ExfatPattern(kCluster + 1, 4);
  ASSERT_TRUE(r->Write(0, fresh.data(), fresh.size()).ok());
  std::string now;
  ASSERT_TRUE(SeamGet(*fs, "/a.bin", &now).ok());
  EXPECT_EQ(now, ExfatPattern(3 * kCluster, 1));
  ASSERT_TRUE(r->Abandon().ok());
  EXPECT_EQ(fs->Usage().freeBytes, freeBefore);
  ASSERT_TRUE(SeamPut(*fs, "/a.bin", fresh, kFsOpenReplace).ok());
  EXPECT_EQ(fs->Usage().freeBytes, freeBefore + kCluster);
  ASSERT_TRUE(fs->Unmount().ok());
  ExpectClean({{"/sub/", std::nullopt}, {"/a.bin", fresh}});
}

TEST_F(OpenFilesTest, UnmountClosesOpenFilesAndLaterCallsFail) {
  std::string more = ExfatPattern(kCluster + 5, 6);
  std::unique_ptr<FsFile> f;
  {
    PlainFileDevice device(image_->path());
    auto fs = MountOn(device, DeviceSectorsOf(image_->path()));
    ASSERT_TRUE(fs);
    ASSERT_TRUE(fs->Open("/a.bin", kFsOpenRead | kFsOpenWrite, &f).ok());
    ASSERT_TRUE(f->Write(3 * kCluster, more.data(), more.size()).ok());
    ASSERT_TRUE(fs->Unmount().ok());
    EXPECT_EQ(f->Write(0, "x", 1).code(), EIO);
    size_t done = 1;
    EXPECT_EQ(f->Read(0, more.data(), 1, &done).code(), EIO);
    EXPECT_EQ(done, 0u);
  }
  f.reset();  // after the file system itself is gone
  ExpectClean({{"/sub/", std::nullopt}, {"/a.bin", ExfatPattern(3 * kCluster, 1) + more}});
}

TEST_F(OpenFilesTest, ProtectedRangeIsNeverWritten) {
  MemoryDevice memory(LoadImage(image_->path()));
  WriteLog log(&memory);
  const uint64_t sectors = memory.image().size() / kSectorSize;
  auto fs = MountOn(log, sectors);
  ASSERT_TRUE(fs);
  EXPECT_TRUE(fs->Traits().rangeProtection);
  const uint64_t freeBefore = fs->Usage().freeBytes;
  EXPECT_EQ(fs->ProtectRange(100, sectors - 1).code(), EXDEV) << "over the FAT";
  EXPECT_EQ(fs->Usage().freeBytes, freeBefore);
  const uint64_t first = sectors / 2, last = sectors - 1;  // two thirds of the heap, at its end
  ASSERT_TRUE(fs->ProtectRange(first, last).ok());
  EXPECT_LT(fs->Usage().freeBytes, freeBefore / 2);
  std::string big(freeBefore / 2, 'x');
  EXPECT_EQ(SeamPut(*fs, "/big.bin", big, kFsOpenReplace).code(), ENOSPC);
  int made = 0;  // small files until the room outside the range ends
  while (made < 1000 &&
         SeamPut(*fs, "/small " + std::to_string(made), ExfatPattern(20000, made)).ok())
    ++made;
  EXPECT_GT(made, 10);
  EXPECT_LT(made, 1000);
  ASSERT_TRUE(fs->Unmount().ok());
  for (uint64_t s : log.written) EXPECT_TRUE(s < first) << "sector " << s << " written";
}

}  // namespace
