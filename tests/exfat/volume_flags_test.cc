// SPDX-License-Identifier: GPL-3.0-or-later
// The volume-dirty flag: set before the first change reaches the device, cleared when the changes
// are committed, and left alone on a volume that was dirty when it was mounted.
#include <gtest/gtest.h>

#include "tests/exfat/seam_helpers.h"

namespace {

constexpr uint32_t kFlagsOffset = 106;
constexpr uint16_t kDirty = 0x0002;

uint16_t Flags(const std::vector<uint8_t>& image) {
  return static_cast<uint16_t>(image[kFlagsOffset] | (image[kFlagsOffset + 1] << 8));
}

TEST(VolumeFlagsTest, DirtyWhileChangesArePendingCleanAfterCommit) {
  ExfatImageFile image(8ull << 20, 4096);
  ASSERT_TRUE(image.ok()) << image.error();
  MemoryDevice memory(LoadImage(image.path()));
  const uint64_t sectors = memory.image().size() / kSectorSize;
  ASSERT_EQ(Flags(memory.image()) & kDirty, 0);
  auto fs = MountOn(memory, sectors);
  ASSERT_TRUE(fs);
  EXPECT_EQ(Flags(memory.image()) & kDirty, 0) << "a mount alone changes nothing";
  std::unique_ptr<FsFile> f;
  ASSERT_TRUE(fs->Open("/f", kFsOpenWrite | kFsOpenCreate, &f).ok());
  EXPECT_EQ(Flags(memory.image()) & kDirty, kDirty);
  ASSERT_TRUE(f->Close().ok());
  ASSERT_TRUE(fs->Commit().ok());
  EXPECT_EQ(Flags(memory.image()) & kDirty, 0);
  ASSERT_TRUE(fs->MakeFolder("/d").ok());
  EXPECT_EQ(Flags(memory.image()) & kDirty, kDirty) << "marked again by the next change";
  ASSERT_TRUE(fs->Unmount().ok());
  EXPECT_EQ(Flags(memory.image()) & kDirty, 0);
  ASSERT_TRUE(StoreImage(image.path(), memory.image()));
  ToolResult check = image.Check();
  EXPECT_EQ(check.status, 0) << check.output;

  // Found dirty: it stays so.
  memory.image()[kFlagsOffset] |= kDirty;
  fs = MountOn(memory, sectors);
  ASSERT_TRUE(fs);
  ASSERT_TRUE(fs->MakeFolder("/e").ok());
  ASSERT_TRUE(fs->Unmount().ok());
  EXPECT_EQ(Flags(memory.image()) & kDirty, kDirty);
}

}  // namespace
