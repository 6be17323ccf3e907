// SPDX-License-Identifier: GPL-3.0-or-later
// The clean-up of a temporary folder that holds a live mount: a container mounted through FUSE
// below it, as a user may pick for the window's Mount as Folder. Every method leaves the mount
// and the volume behind it alone and says so; the plain and secure methods still remove the
// rest. The volume's files are read back through the mount afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "container/container.h"
#include "container/volume_image.h"
#include "mount/folder_mount.h"
#include "temp/cleanup_method.h"
#include "temp/secure_delete.h"
#include "tests/mount/mount_support.h"
#include "tests/support/fat_images.h"
#include "tests/temp/captured_log.h"
#include "volume/container_builder.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kPassword = "mounted below";

struct MountedCase {
  const char* name;
  int method;
  const char* eraser = "eraser";  // the Eraser method's program
};

class CleanupOverMountTest : public testing::TestWithParam<MountedCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FuseAvailable()) << "no /dev/fuse or fusermount3";
    root = ScratchPath("vl_temp_mount");
    temp = root / "Vaultlens";
    fs::create_directories(temp / "copies/~VL0VL~");
    std::ofstream(temp / "copies/~VL0VL~/a.txt") << "a copy";
    std::ofstream(temp / "top.txt") << "top";
    mountFolder = (temp / "picked").string();
    fs::create_directory(mountFolder);

    FatImageFile image(12, 4096, 1);
    ASSERT_TRUE(image.ok()) << image.error();
    ASSERT_TRUE(image.MakeFolder("/folder"));
    ASSERT_TRUE(image.PutFile("/inside.txt", "the volume's own"));
    ASSERT_TRUE(image.PutFile("/folder/deep.txt", std::string(5000, 'd')));
    containerPath = (root / "c.tc").string();
    BuildOptions options;
    options.containerPath = containerPath;
    options.outer.password = kPassword;
    options.outer.imagePath = image.path();
    std::string error;
    ASSERT_TRUE(BuildContainer(options, &error)) << error;
    ASSERT_TRUE(OpenContainer(container, containerPath, kPassword));
    mount = FolderMount::Mount(container, mountFolder, "vaultlens", &error);
    ASSERT_TRUE(mount) << error;
    mount->StartThread();
    SetEraserLauncher([this](const std::vector<std::string>&) -> long {
      ++eraserStarts;
      return 1;
    });
  }
  void TearDown() override {
    SetEraserLauncher(nullptr);
    if (mount) EXPECT_TRUE(mount->Stop());
    mount.reset();
    if (container.fileSystem != nullptr) EXPECT_TRUE(CloseContainer(container));
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  fs::path root, temp;
  std::string mountFolder, containerPath;
  Container container;
  std::unique_ptr<FolderMount> mount;
  int eraserStarts = 0;
};

TEST_P(CleanupOverMountTest, TheMountAndItsVolumeStay) {
  const int method = GetParam().method;
  CapturedLog log;
  const wxString eraser = GetParam().eraser;
  CleanTempDirectory(wxString::FromUTF8(temp.string()), method, eraser, "");

  ASSERT_TRUE(IsMountPoint(mountFolder));
  std::string bytes;
  EXPECT_TRUE(ReadWholeFile(mountFolder + "/inside.txt", &bytes));
  EXPECT_EQ(bytes, "the volume's own");
  EXPECT_TRUE(ReadWholeFile(mountFolder + "/folder/deep.txt", &bytes));
  EXPECT_EQ(bytes, std::string(5000, 'd'));

  ASSERT_EQ(log.messages.size(), 1u);
  EXPECT_TRUE(log.messages[0].Contains("'" + mountFolder + "' lies on another file system"))
      << log.messages[0];
  EXPECT_EQ(eraserStarts, 0);
  if (method == EraserDelete && !ErasesEachFile(eraser)) {
    EXPECT_TRUE(log.messages[0].Contains("Eraser was not started")) << log.messages[0];
    EXPECT_TRUE(fs::exists(temp / "top.txt"));
  } else {
    // The rest goes; the folder holding the mount point stays under its own name.
    EXPECT_FALSE(fs::exists(temp / "top.txt"));
    EXPECT_FALSE(fs::exists(temp / "copies"));
    EXPECT_TRUE(fs::is_directory(temp));
    EXPECT_FALSE(fs::exists(root / "~"));
  }

  // The volume behind the mount, once it is closed, still holds everything.
  EXPECT_TRUE(mount->Stop());
  mount.reset();
  EXPECT_FALSE(IsMountPoint(mountFolder));
  const std::string plain = (root / "plain.img").string();
  ASSERT_TRUE(CloseContainer(container));
  Container reopened;
  ASSERT_TRUE(OpenContainer(reopened, containerPath, kPassword));
  ASSERT_TRUE(DecryptVolumeToImage(reopened, plain));
  ASSERT_TRUE(CloseContainer(reopened));
  const ToolResult listing = RunTool({"mdir", "-/", "-b", "-i", plain, "::"});
  EXPECT_NE(listing.output.find("::/inside.txt"), std::string::npos) << listing.output;
  EXPECT_NE(listing.output.find("::/folder/deep.txt"), std::string::npos) << listing.output;
}

INSTANTIATE_TEST_SUITE_P(EveryMethod, CleanupOverMountTest,
                         testing::Values(MountedCase{"Normal", NormalDelete},
                                         MountedCase{"Secure", SecureDelete},
                                         MountedCase{"Eraser", EraserDelete},
                                         MountedCase{"Shred", EraserDelete, "shred"}),
                         [](const testing::TestParamInfo<MountedCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
