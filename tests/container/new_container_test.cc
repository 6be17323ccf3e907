// SPDX-License-Identifier: GPL-3.0-or-later
// New containers of a size, made without any image on the host: every generation with a hidden
// volume; both file systems pass fsck.fat and mtools after a decrypt; the outer file system spans
// the whole outer volume, its free space reads as random bytes, and filling it with the hidden
// volume protected stops at the hidden range; an interrupted or refused make leaves nothing.
#include "container/new_container.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "container/file_transfer.h"
#include "container/hidden_protection.h"
#include "container/volume_image.h"
#include "container_fixture.h"
#include "platform/stop_request.h"
#include "volume/xts_cipher_suite.h"

namespace {

constexpr uint64_t kMiB = 1048576;

class NewContainerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = ScratchPath("vl_new_container_");
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    ClearStopRequest();
    std::filesystem::remove_all(folder_);
  }

  static CreateOptions Options(VolumeFormat format, uint64_t size, uint64_t hidden) {
    CreateOptions options;
    options.format = format;
    options.size = size;
    options.pim = format == VolumeFormat::kVeraCrypt ? 1 : 0;
    options.hash = format == VolumeFormat::kTrueCryptLrw ? "rmd160" : "sha512";
    options.chainId = format == VolumeFormat::kTrueCryptLrw ? 0 : FindXtsChain("AES");
    options.hiddenSize = hidden;
    options.hiddenPassword = "hidden";
    return options;
  }

  static OpenOptions Open(VolumeFormat format) {
    OpenOptions options;
    options.format = format;
    if (format != VolumeFormat::kTrueCryptLrw) options.prf = "sha512";
    options.pim = format == VolumeFormat::kVeraCrypt ? 1 : 0;
    return options;
  }

  // Decrypts the volume `password` opens and runs fsck.fat and mtools on it; its bytes.
  std::vector<uint8_t> Referee(const std::string& path, VolumeFormat format, const char* password,
                               double* megabytes) {
    Container container;
    EXPECT_TRUE(OpenContainer(container, path, password, Open(format)))
        << container.errorText.utf8_string();
    *megabytes = TotalMegabytes(container);
    const std::string image = folder_ + "/image";
    std::filesystem::remove(image);
    EXPECT_TRUE(DecryptVolumeToImage(container, image)) << container.errorText.utf8_string();
    EXPECT_TRUE(CloseContainer(container));
    ToolResult check = RunTool({"fsck.fat", "-n", image});
    EXPECT_EQ(check.status, 0) << check.output;
    ToolResult dir = RunTool({"mdir", "-i", image, "::/"});
    EXPECT_EQ(dir.status, 0) << dir.output;
    return LoadImage(image);
  }

  std::string folder_;
};

TEST_F(NewContainerTest, EveryFormatWithAHiddenVolumePassesTheReferees) {
  for (VolumeFormat format :
       {VolumeFormat::kVeraCrypt, VolumeFormat::kTrueCrypt, VolumeFormat::kTrueCryptLrw}) {
    SCOPED_TRACE(VolumeFormatTitle(format));
    const std::string path = folder_ + "/c";
    std::filesystem::remove(path);
    uint64_t lastDone = 0, total = 0;
    CreateOptions options = Options(format, 24 * kMiB, 6 * kMiB);
    options.progress = [&](uint64_t done, uint64_t all) {
      EXPECT_GT(done, lastDone);
      lastDone = done;
      total = all;
    };
    wxString error;
    ASSERT_TRUE(CreateContainer(path, "outer", options, &error)) << error.utf8_string();
    EXPECT_EQ(std::filesystem::file_size(path), 24 * kMiB);
    EXPECT_EQ(lastDone, total);
    const uint64_t headers = format == VolumeFormat::kTrueCryptLrw ? 2048 : 262144;
    EXPECT_EQ(total, 24 * kMiB - headers);
    double outerMegabytes = 0, hiddenMegabytes = 0;
    const std::vector<uint8_t> outer = Referee(path, format, "outer", &outerMegabytes);
    const std::vector<uint8_t> hidden = Referee(path, format, "hidden", &hiddenMegabytes);
    // The outer file system spans the whole outer volume, the hidden volume included.
    EXPECT_EQ(outer.size(), 24 * kMiB - headers);
    EXPECT_EQ(hidden.size(), 6 * kMiB);
    EXPECT_GT(outerMegabytes, 23.0);
    EXPECT_GT(hiddenMegabytes, 5.0);
    // Free space reads as random bytes: the outer volume's last MiB is not all zeros (nor is any
    // of its sectors).
    size_t zeroSectors = 0;
    for (size_t at = outer.size() - kMiB; at < outer.size(); at += 512)
      zeroSectors += std::all_of(outer.begin() + at, outer.begin() + at + 512,
                                 [](uint8_t b) { return b == 0; });
    EXPECT_EQ(zeroSectors, 0u);
  }
}

// Filling the outer volume with the hidden one protected stops with the protection's message,
// and the hidden volume stays intact.
TEST_F(NewContainerTest, FillingTheOuterVolumeStopsAtTheHiddenOne) {
  for (NewFileSystem fileSystem : {NewFileSystem::kFat, NewFileSystem::kExFat}) {
    SCOPED_TRACE(static_cast<int>(fileSystem));
    const VolumeFormat format = VolumeFormat::kVeraCrypt;
    const std::string path = folder_ + "/c";
    std::filesystem::remove(path);
    CreateOptions options = Options(format, 8 * kMiB, 3 * kMiB);
    options.fileSystem = fileSystem;
    wxString error;
    ASSERT_TRUE(CreateContainer(path, "outer", options, &error)) << error.utf8_string();
    const std::string file = folder_ + "/chunk";
    ASSERT_TRUE(StoreImage(file, std::vector<uint8_t>(512 * 1024, 0x5A)));
    Container container;
    ASSERT_TRUE(OpenContainerProtected(container, path, "outer", Open(format), "hidden"))
        << container.errorText.utf8_string();
    int stored = 0;
    bool refused = false;
    for (int i = 0; i < 40 && !refused; ++i) {
      if (ImportFile(container, file, "/f" + std::to_string(i)))
        ++stored;
      else
        refused = true;
    }
    ASSERT_TRUE(refused);
    EXPECT_EQ(container.errorText.utf8_string(),
              "Not enough space: the rest is protected for the hidden volume.");
    // About the outer volume's room before the hidden volume: 8 MiB - 256 KiB - 3 MiB.
    EXPECT_GE(stored, 8);
    EXPECT_LE(stored, 9);
    EXPECT_TRUE(CloseContainer(container));
    if (fileSystem == NewFileSystem::kFat) {
      double megabytes = 0;
      Referee(path, format, "hidden", &megabytes);
      Referee(path, format, "outer", &megabytes);
    }
  }
}

// exFAT, ext4 and NTFS volumes, standard and (where the outer tables allow one) hidden: each
// passes its own file system's checker after a decrypt, and a file stored through the container
// reads back through an independent tool.
TEST_F(NewContainerTest, EveryFileSystemPassesItsReferee) {
  struct Case {
    NewFileSystem fileSystem;
    uint64_t hidden;
    std::vector<std::string> check;  // the checker, the image's path appended
    std::vector<std::string> cat;    // prints /note.txt, the image's path appended first
  };
  const Case cases[] = {
      {NewFileSystem::kExFat, 6 * kMiB, {"fsck.exfat", "-n"}, {}},
      {NewFileSystem::kExt4, 0, {"e2fsck", "-fn"}, {"debugfs", "-R", "cat /note.txt"}},
      {NewFileSystem::kNtfs, 0, {"ntfsfix", "-n"}, {"ntfscat"}},
  };
  const std::string note = folder_ + "/note";
  const std::vector<uint8_t> text(70000, 'n');
  ASSERT_TRUE(StoreImage(note, text));
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.fileSystem));
    const std::string path = folder_ + "/c";
    std::filesystem::remove(path);
    CreateOptions options = Options(VolumeFormat::kVeraCrypt, 24 * kMiB, c.hidden);
    options.fileSystem = c.fileSystem;
    wxString error;
    ASSERT_TRUE(CreateContainer(path, "outer", options, &error)) << error.utf8_string();
    for (const char* password : {"outer", "hidden"}) {
      if (c.hidden == 0 && std::string(password) == "hidden") continue;
      SCOPED_TRACE(password);
      Container container;
      ASSERT_TRUE(OpenContainer(container, path, password, Open(VolumeFormat::kVeraCrypt)))
          << container.errorText.utf8_string();
      ASSERT_TRUE(ImportFile(container, note, "/note.txt")) << container.errorText.utf8_string();
      const std::string image = folder_ + "/image";
      std::filesystem::remove(image);
      ASSERT_TRUE(DecryptVolumeToImage(container, image)) << container.errorText.utf8_string();
      EXPECT_TRUE(CloseContainer(container));
      std::vector<std::string> check = c.check;
      check.push_back(image);
      ToolResult checked = RunTool(check);
      EXPECT_EQ(checked.status, 0) << checked.output;
      if (!c.cat.empty()) {
        std::vector<std::string> cat = c.cat;
        cat.insert(cat.begin() + 1, image);
        if (c.fileSystem == NewFileSystem::kNtfs) cat.push_back("/note.txt");
        ToolResult read = RunTool(cat, false);
        EXPECT_EQ(read.status, 0);
        EXPECT_EQ(read.output, std::string(text.begin(), text.end()));
      }
      EXPECT_EQ(LoadImage(image).size(), c.fileSystem == NewFileSystem::kExFat && c.hidden > 0 &&
                                                 std::string(password) == "hidden"
                                             ? c.hidden
                                             : 24 * kMiB - 262144);
    }
  }
}

TEST_F(NewContainerTest, RefusedOrInterruptedLeavesNothing) {
  const std::string path = folder_ + "/c";
  wxString error;
  CreateOptions options = Options(VolumeFormat::kVeraCrypt, 8 * kMiB, 2 * kMiB);
  options.fileSystem = NewFileSystem::kExt4;
  EXPECT_FALSE(CreateContainer(path, "pw", options, &error));
  EXPECT_EQ(error.utf8_string(), "A hidden volume can be made inside FAT or exFAT only.");
  options = Options(VolumeFormat::kVeraCrypt, 8 * kMiB, 7 * kMiB + 512 * 1024);
  EXPECT_FALSE(CreateContainer(path, "pw", options, &error));
  EXPECT_EQ(error.utf8_string(), "The hidden volume leaves no room for the outer volume.");
  options = Options(VolumeFormat::kVeraCrypt, 512 * 1024, 0);
  EXPECT_FALSE(CreateContainer(path, "pw", options, &error));
  // A stop after the first MiB written.
  options = Options(VolumeFormat::kVeraCrypt, 8 * kMiB, 0);
  options.progress = [](uint64_t done, uint64_t) {
    if (done >= kMiB) RequestStop();
  };
  EXPECT_FALSE(CreateContainer(path, "pw", options, &error));
  EXPECT_EQ(error.utf8_string(), "Interrupted.");
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(std::filesystem::is_empty(folder_));
}

}  // namespace
