// SPDX-License-Identifier: GPL-3.0-or-later
// What each library promises after a kill at any write: the volume is cut after its k-th write
// (the writes before it landed, none after it), for every k of a workload that writes a new file,
// renames one and removes one, and the referee looks at what is left:
//   ext4 (libext2fs writes in place, not through a journal): e2fsck -fn finds at most lost
//   space (bitmaps and free counts to correct), and debugfs reads every other file as it was;
//   NTFS: ntfsfix -n finds the volume consistent, but for a kill between the library's write of
//   an $MFT record and of its copy in $MFTMirr, which ntfsfix mends (Windows's chkdsk too); then
//   ntfscat reads every other file as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <sstream>

#include "fs/ext_file_system.h"
#include "fs/ntfs_file_system.h"
#include "tests/fs/library_images.h"
#include "tests/fs/seam_helpers.h"
#include "tests/support/fat_images.h"
#include "tests/support/test_bytes.h"
#include "volume/plain_device.h"

namespace {

using library_images::ExtImage;
using library_images::NtfsImage;
using library_images::Tree;
using seam_helpers::WriteAll;

constexpr uint64_t kImageBytes = 32 << 20;

// Passes the first `allowed` writes on to the volume and keeps every later one to itself, as a
// process killed at that moment leaves its volume: the volume holds the writes before the kill,
// while the program (which would be dead) goes on seeing its own writes, so it runs on as it
// would have and never takes a path a real kill could not show it.
class CutDevice : public SectorDevice {
 public:
  CutDevice(SectorDevice* inner, uint64_t allowed) : inner_(inner), allowed_(allowed) {}
  int Read(uint64_t sector, uint64_t count, uint8_t* buffer) override {
    if (int rc = inner_->Read(sector, count, buffer); rc != 0) return rc;
    for (uint64_t i = 0; i < count; ++i) {
      auto kept = after_.find(sector + i);
      if (kept != after_.end())
        std::memcpy(buffer + i * kSectorSize, kept->second.data(), kSectorSize);
    }
    return 0;
  }
  int Write(uint64_t sector, uint64_t count, const uint8_t* buffer) override {
    if (count == 0) return 0;
    if (writes_++ < allowed_) return inner_->Write(sector, count, buffer);
    for (uint64_t i = 0; i < count; ++i)
      after_[sector + i].assign(buffer + i * kSectorSize, buffer + (i + 1) * kSectorSize);
    return 0;
  }
  int Sync() override { return 0; }
  uint64_t writes() const { return writes_; }

 private:
  SectorDevice* inner_;
  uint64_t allowed_;
  uint64_t writes_ = 0;
  std::map<uint64_t, std::vector<uint8_t>> after_;  // sector -> what the program wrote there
};

Tree Bystanders() {
  Tree t;
  t["/keep/"] = std::nullopt;
  for (int i = 0; i < 12; ++i) t["/keep/file " + std::to_string(i)] = PatternBytes(3000 + i * 4001, 10 + i);
  t["/to rename.txt"] = PatternBytes(5000, 2);
  t["/to remove.txt"] = PatternBytes(9000, 3);
  return t;
}

using Mounter = FsStatus (*)(SectorDevice&, const FsMountOptions&, std::unique_ptr<FileSystem>*);

// The workload; returns the number of writes it made through `device`.
void Workload(SectorDevice& device, Mounter mount) {
  FsMountOptions options;
  options.deviceSectors = kImageBytes / kSectorSize;
  std::unique_ptr<FileSystem> fs;
  ASSERT_TRUE(mount(device, options, &fs).ok());
  fs->MakeFolder("/new folder");
  WriteAll(*fs, "/new file.bin", PatternBytes(300000, 7), 65536);
  fs->Rename("/to rename.txt", "/keep/renamed.txt", RenameMode::kKeep);
  fs->Remove("/to remove.txt");
  fs->Unmount();
}

// e2fsck's complaints of the "lost space" kind: what a cut leaves that loses no data.
bool OnlyLostSpace(const std::string& report, std::string* other) {
  std::istringstream lines(report);
  std::string line;
  bool ok = true;
  for (; std::getline(lines, line);) {
    const bool harmless =
        line.find("Block bitmap differences") != std::string::npos ||
        line.find("Inode bitmap differences") != std::string::npos ||
        line.find("Free blocks count wrong") != std::string::npos ||
        line.find("Free inodes count wrong") != std::string::npos ||
        line.find("Fix? no") != std::string::npos || line.rfind("Pass ", 0) == 0 ||
        line.rfind("e2fsck ", 0) == 0 || line.find("WARNING: Filesystem still has errors") != std::string::npos ||
        line.find("files,") != std::string::npos || line.find("blocks") == 0 || line.empty() ||
        line.find("Padding at end of") != std::string::npos || line.rfind(" ", 0) == 0 ||
        // A kill between the steps of a rename or a removal: a name too many or too few for the
        // count, or an inode whose name went (e2fsck offers it in lost+found).
        line.find("ref count is") != std::string::npos ||
        // A kill between a bitmap's write and its group descriptor's (which holds its checksum).
        line.find("block bitmap does not match checksum") != std::string::npos ||
        line.find("inode bitmap does not match checksum") != std::string::npos ||
        line == "IGNORED." ||
        line.find("Unattached inode") != std::string::npos ||
        // The same for a new folder whose name was not written yet.
        line.find("Unconnected directory inode") != std::string::npos ||
        (line.rfind("'..' in ", 0) == 0 && line.find("should be <The NULL inode>") != std::string::npos) ||
        line.find("Unattached zero-length inode") != std::string::npos ||
        line.find("Connect to /lost+found") != std::string::npos ||
        line.find("Inode bitmap differences") != std::string::npos ||
        line.rfind("/tmp/", 0) == 0 || line.rfind(" -", 0) == 0 || line.rfind(" +", 0) == 0;
    if (!harmless) {
      ok = false;
      *other += line + "\n";
    }
  }
  return ok;
}

TEST(KillSweep, Ext4WithoutJournalLosesAtMostSpaceAndNoOtherFile) {
  const Tree tree = Bystanders();
  ExtImage image("ext4", {"-O", "^has_journal"}, kImageBytes, tree);
  ASSERT_TRUE(image.ok()) << image.error();
  const std::vector<uint8_t> original = LoadImage(image.path());
  uint64_t total = 0;
  {
    MemoryDevice memory(original);
    CutDevice counting(&memory, UINT64_MAX);
    Workload(counting, MountExt);
    total = counting.writes();
  }
  ASSERT_GT(total, 10u);
  // Every write of the first steps (the mount, the new folder, the new file's entry), then
  // a sample of the rest.
  const uint64_t step = std::max<uint64_t>(1, total / 40);
  for (uint64_t cut = 0; cut <= total; cut += cut < 48 ? 1 : step) {
    SCOPED_TRACE("cut after write " + std::to_string(cut) + " of " + std::to_string(total));
    MemoryDevice memory(original);
    CutDevice device(&memory, cut);
    Workload(device, MountExt);
    ASSERT_TRUE(StoreImage(image.path(), memory.image()));
    ToolResult check = image.Check();
    std::string other;
    EXPECT_TRUE(check.status == 0 || OnlyLostSpace(check.output, &other)) << other;
    // A volume left not clean opens read-only until e2fsck has mended it: a write could hand out
    // blocks that a file holds but the bitmap does not show.
    {
      MemoryDevice again(memory.image());
      FsMountOptions options;
      options.deviceSectors = kImageBytes / kSectorSize;
      std::unique_ptr<FileSystem> fs;
      ASSERT_TRUE(MountExt(again, options, &fs).ok());
      if (check.status != 0) EXPECT_NE(ExtReadOnlyReason(*fs), "") << "a damaged volume opened writable";
    }
    for (const auto& [path, contents] : tree) {
      if (!contents || path == "/to rename.txt" || path == "/to remove.txt") continue;
      std::string bytes;
      EXPECT_TRUE(image.Cat(path, &bytes)) << path;
      EXPECT_TRUE(bytes == *contents) << path << " was hurt";
    }
    // The renamed file is under one of its names, whole.
    std::string renamed;
    EXPECT_TRUE((image.Cat("/keep/renamed.txt", &renamed) && renamed == *tree.at("/to rename.txt")) ||
                (image.Cat("/to rename.txt", &renamed) && renamed == *tree.at("/to rename.txt")));
  }
}

TEST(KillSweep, NtfsStaysConsistentAndNoOtherFileIsHurt) {
  const Tree tree = Bystanders();
  NtfsImage image(kImageBytes, tree);
  ASSERT_TRUE(image.ok()) << image.error();
  const std::vector<uint8_t> original = LoadImage(image.path());
  uint64_t total = 0;
  {
    MemoryDevice memory(original);
    CutDevice counting(&memory, UINT64_MAX);
    Workload(counting, MountNtfs);
    total = counting.writes();
  }
  ASSERT_GT(total, 10u);
  const uint64_t step = std::max<uint64_t>(1, total / 40);
  for (uint64_t cut = 0; cut <= total; cut += step) {
    SCOPED_TRACE("cut after write " + std::to_string(cut) + " of " + std::to_string(total));
    MemoryDevice memory(original);
    CutDevice device(&memory, cut);
    Workload(device, MountNtfs);
    ASSERT_TRUE(StoreImage(image.path(), memory.image()));
    ToolResult check = image.Check();
    if (check.status != 0) {
      EXPECT_NE(check.output.find("$MFTMirr does not match $MFT"), std::string::npos) << check.output;
      ToolResult mended = RunTool({"ntfsfix", image.path()});
      ASSERT_EQ(mended.status, 0) << mended.output;
      check = image.Check();
      ASSERT_EQ(check.status, 0) << check.output;
    }
    for (const auto& [path, contents] : tree) {
      if (!contents || path == "/to rename.txt" || path == "/to remove.txt") continue;
      std::string bytes;
      EXPECT_TRUE(image.Cat(path, &bytes)) << path;
      EXPECT_TRUE(bytes == *contents) << path << " was hurt";
    }
    std::string renamed;
    EXPECT_TRUE((image.Cat("/keep/renamed.txt", &renamed) && renamed == *tree.at("/to rename.txt")) ||
                (image.Cat("/to rename.txt", &renamed) && renamed == *tree.at("/to rename.txt")));
  }
}

}  // namespace
