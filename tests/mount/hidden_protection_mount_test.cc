// SPDX-License-Identifier: GPL-3.0-or-later
// The mount of an outer volume opened with hidden-volume protection (the layouts:
// tests/container/hidden_volume_fixture.h).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "container/hidden_protection.h"
#include "mount/folder_mount.h"
#include "tests/container/hidden_volume_fixture.h"
#include "tests/mount/mount_support.h"

namespace {

// A mounted outer volume tells programs only the room protection leaves (df, file managers and
// copying tools check it before they write), while the volume's free count stays whole. The root
// folder, which has no entry of its own, shows the container file's time, not 1970.
TEST_P(HiddenProtectionTest, MountedFolderOffersOnlyTheUnprotectedRoom) {
  if (!FuseAvailable()) GTEST_SKIP() << "no /dev/fuse or fusermount3: mount is not tested";
  ASSERT_TRUE(OpenContainerProtected(container_, file_->path(), kTestPassword, Narrowed(),
                                     kHiddenPassword))
      << container_.errorText.utf8_string();
  const std::string folder = ScratchPath("vl_protected_mount_");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  {
    std::string error;
    std::unique_ptr<FolderMount> mount =
        FolderMount::Mount(container_, folder, "vaultlens-test", &error);
    ASSERT_TRUE(mount) << error;
    mount->StartThread();
    struct statvfs room {};
    ASSERT_EQ(::statvfs(folder.c_str(), &room), 0);
    EXPECT_EQ(uint64_t{room.f_bavail} * room.f_frsize, FreeBytes(container_));
    EXPECT_GT(uint64_t{room.f_bfree - room.f_bavail} * room.f_frsize, (kWhole - kStored) / 2);
    struct stat root {}, host {};
    ASSERT_EQ(::stat(folder.c_str(), &root), 0);
    ASSERT_EQ(::stat(file_->path().c_str(), &host), 0);
    EXPECT_EQ(root.st_mtime, host.st_mtime);
    EXPECT_TRUE(mount->Stop());
  }
  ::rmdir(folder.c_str());
  EXPECT_TRUE(CloseContainer(container_));
}

INSTANTIATE_TEST_SUITE_P(Layouts, HiddenProtectionTest,
                         ::testing::Values(VolumeFormat::kTrueCryptLrw, VolumeFormat::kTrueCrypt),
                         [](const ::testing::TestParamInfo<VolumeFormat>& info) {
                           return info.param == VolumeFormat::kTrueCryptLrw ? "Lrw"
                                                                            : "TrueCrypt5Xts";
                         });

}  // namespace
