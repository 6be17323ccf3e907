// SPDX-License-Identifier: GPL-3.0-or-later
// encrypt with a hidden volume lays the volumes out as the volume creators do: the outer image's
// file system (mkfs.fat's, with room in its tables) is made to span the whole outer volume, the
// hidden volume at the end of its free space. fsck.fat finds the decrypted outer volume clean at
// its full size; filling it with the hidden volume protected stops at the hidden range; an outer
// image whose tables cannot count the clusters over the hidden volume is refused with the size
// that fits, and that size then fits.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "container/file_transfer.h"
#include "container/hidden_protection.h"
#include "container/volume_image.h"
#include "tests/container/container_fixture.h"
#include "tests/support/test_bytes.h"

namespace {

constexpr char kHidden[] = "hidden words";
// mkfs.fat's FAT12 over 2048 sectors with 4 per cluster: about 500 clusters in tables with room
// for about 680, so it can grow by some 700 sectors in place.
constexpr uint32_t kOuterSectors = 2048;

EncryptOptions WithHidden(const FatImageFile& hidden) {
  EncryptOptions options;
  options.hiddenImage = hidden.path();
  options.hiddenPassword = kHidden;
  return options;
}

TEST(HiddenLayoutTest, TheOuterFileSystemSpansTheHiddenVolume) {
  FatImageFile outer(12, kOuterSectors, 4, "OUTER");
  FatImageFile hidden(12, 600, 1, "INNER");
  ASSERT_TRUE(outer.ok() && hidden.ok());
  ASSERT_TRUE(hidden.PutFile("/secret.txt", "inner words"));
  TestContainer made(outer, kTestPassword, WithHidden(hidden));
  ASSERT_TRUE(made.ok()) << made.error();

  const std::string image = ScratchPath("vl_layout_") + ".img";
  {
    Container container;
    ASSERT_TRUE(OpenContainer(container, made.path(), kTestPassword))
        << container.errorText.utf8_string();
    ASSERT_TRUE(DecryptVolumeToImage(container, image)) << container.errorText.utf8_string();
    EXPECT_TRUE(CloseContainer(container));
  }
  EXPECT_EQ(std::filesystem::file_size(image), uint64_t{kOuterSectors + 600} * 512);
  ToolResult check = RunTool({"fsck.fat", "-n", image});
  EXPECT_EQ(check.status, 0) << check.output;
  ToolResult info = RunTool({"minfo", "-i", image, "::"});
  EXPECT_NE(info.output.find("small size: " + std::to_string(kOuterSectors + 600) + " sectors"),
            std::string::npos)
      << info.output;
  std::filesystem::remove(image);

  // The outer volume's free clusters run into the hidden volume: with it protected, filling the
  // outer volume ends with the protection's refusal, not a full volume, and the hidden file
  // stays.
  Container container;
  ASSERT_TRUE(OpenContainerProtected(container, made.path(), kTestPassword, OpenOptions(), kHidden))
      << container.errorText.utf8_string();
  bool refused = false;
  for (int i = 0; i < 40 && !refused; ++i) {
    HostFile part(PatternBytes(50000, i));
    refused = !ImportFile(container, part.path(), "/part" + std::to_string(i) + ".bin");
  }
  ASSERT_TRUE(refused);
  EXPECT_EQ(container.errorText.utf8_string(),
            "Not enough space: the rest is protected for the hidden volume.");
  EXPECT_TRUE(CloseContainer(container));
  ASSERT_TRUE(OpenContainer(container, made.path(), kHidden)) << container.errorText.utf8_string();
  const std::string copy = ScratchPath("vl_layout_") + ".txt";
  EXPECT_TRUE(ExportFile(container, "/secret.txt", copy)) << container.errorText.utf8_string();
  EXPECT_EQ(ReadHostFile(copy), "inner words");
  std::filesystem::remove(copy);
  EXPECT_TRUE(CloseContainer(container));
}

TEST(HiddenLayoutTest, AnOuterImageWithoutRoomIsRefusedWithTheSizeThatFits) {
  FatImageFile outer(12, kOuterSectors, 4, "OUTER");
  FatImageFile large(12, 2048, 1, "INNER");
  ASSERT_TRUE(outer.ok() && large.ok());
  TestContainer refused(outer, kTestPassword, WithHidden(large));
  ASSERT_FALSE(refused.ok());
  EXPECT_FALSE(std::filesystem::exists(refused.path()));
  const std::string lead =
      "The outer image's FAT tables have no room for the clusters over the hidden volume: with "
      "this image a hidden volume of at most ";
  ASSERT_EQ(refused.error().rfind(lead, 0), 0u) << refused.error();
  const uint64_t fits = std::stoull(refused.error().substr(lead.size()));
  EXPECT_EQ(refused.error(), lead + std::to_string(fits) + " bytes fits.");
  ASSERT_EQ(fits % 512, 0u);
  ASSERT_GT(fits, 0u);
  FatImageFile fitting(12, static_cast<uint32_t>(fits / 512), 1, "INNER");
  ASSERT_TRUE(fitting.ok()) << fitting.error();
  TestContainer made(outer, kTestPassword, WithHidden(fitting));
  EXPECT_TRUE(made.ok()) << made.error();
  FatImageFile over(12, static_cast<uint32_t>(fits / 512) + 8, 1, "INNER");
  ASSERT_TRUE(over.ok()) << over.error();
  TestContainer tooLarge(outer, kTestPassword, WithHidden(over));
  EXPECT_FALSE(tooLarge.ok());
}

}  // namespace
