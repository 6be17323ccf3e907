// SPDX-License-Identifier: GPL-3.0-or-later
// The engine against the standard tools: images made and filled by mkfs.fat and mtools are listed
// and read as mdir/mcopy see them, and the engine's own changes pass fsck.fat and read back in
// mtools.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fat/dir_entry.h"
#include "tests/fat/engine_helpers.h"
#include "tests/support/fat_images.h"
#include "volume/plain_device.h"
#include "tests/fat/test_partition.h"

namespace {

struct Layout {
  const char* label;
  int fatBits;
  uint32_t totalSectors;
  uint32_t sectorsPerCluster;
};

const Layout kLayouts[] = {
    {"FAT12", 12, 4096, 2},
    {"FAT16", 16, 16384, 2},
    {"FAT32", 32, 68000, 1},
};

// Paths and contents (nullopt = folder) that mtools puts into every image.
using Model = std::map<std::string, std::optional<std::string>>;

Model ToolContents(uint32_t bytesPerCluster) {
  Model m;
  std::string deep;
  for (const char* level : {"deep", "l1", "level two", "L3", "ébène noire", "五"}) {
    deep += std::string("/") + level;
    m[deep + "/"] = std::nullopt;
  }
  m[deep + "/leaf.txt"] = "bottom of the tree\n";
  m["/README.TXT"] = PatternBytes(1234, 1);
  m["/notes.txt"] = PatternBytes(700, 2);  // stored as a lower-case 8.3 name
  m["/Mixed.Txt"] = PatternBytes(10, 3);
  m["/A fairly long file name with spaces.text"] = PatternBytes(5000, 4);
  m["/thirteen13.tx"] = PatternBytes(13, 5);
  m["/résumé café.doc"] = PatternBytes(2048, 6);
  m["/日本語のファイル名.txt"] = PatternBytes(777, 7);
  m["/empty.dat"] = std::string();
  m["/cluster3.bin"] = PatternBytes(3 * bytesPerCluster, 8);
  m["/sector.bin"] = PatternBytes(512, 9);
  m["/big.bin"] = PatternBytes(300001, 10);
  m["/many/"] = std::nullopt;
  for (int i = 0; i < 40; ++i) {
    m["/many/entry number " + std::to_string(i) + " with a long name.dat"] =
        PatternBytes(static_cast<size_t>(i) * 37, 100 + i);
  }
  return m;
}

bool Populate(const FatImageFile& image, const Model& model) {
  for (const auto& [path, content] : model) {  // map order puts parents before children
    bool ok =
        content ? image.PutFile(path, *content) : image.MakeFolder(path.substr(0, path.size() - 1));
    if (!ok) {
      ADD_FAILURE() << "mtools could not add " << path;
      return false;
    }
  }
  return true;
}

// fsck.fat -n with nothing to report: its version line and the summary line only. The notice
// that a FAT32 volume has few clusters concerns the layout the formatter chose, not damage.
void ExpectFsckClean(const FatImageFile& image) {
  ToolResult r = image.Check();
  EXPECT_EQ(r.status, 0) << r.output;
  std::string output = r.output;
  size_t notice = output.find("Warning: Filesystem is FAT32 according to");
  if (notice != std::string::npos) {
    size_t end = output.find("some systems.\n", notice);
    if (end != std::string::npos) output.erase(notice, end + 14 - notice);
  }
  int lines = 0;
  for (char c : output) lines += c == '\n';
  EXPECT_EQ(lines, 2) << r.output;
}

// mtools 4.0 shows each UTF-16 unit of a character beyond the BMP as '_' (it does not pair
// surrogates), so such names are compared in that form and their bytes are read by the engine.
std::string MtoolsView(const std::string& path) {
  std::string out;
  for (size_t i = 0; i < path.size(); ++i) {
    if ((static_cast<uint8_t>(path[i]) & 0xF8) == 0xF0) {
      out += "__";
      i += 3;
    } else {
      out += path[i];
    }
  }
  return out;
}

void ExpectToolsSee(const FatImageFile& image, const Model& model) {
  std::vector<std::string> listed;
  ASSERT_TRUE(image.ListTree(&listed));
  std::vector<std::string> expected;
  for (const auto& [path, content] : model) expected.push_back(MtoolsView(path));
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> missing, extra;
  std::set_difference(expected.begin(), expected.end(), listed.begin(), listed.end(),
                      std::back_inserter(missing));
  std::set_difference(listed.begin(), listed.end(), expected.begin(), expected.end(),
                      std::back_inserter(extra));
  EXPECT_TRUE(missing.empty() && extra.empty())
      << "mdir lacks: " << ::testing::PrintToString(missing)
      << "\nmdir also shows: " << ::testing::PrintToString(extra);
  for (const auto& [path, content] : model) {
    if (!content || MtoolsView(path) != path) continue;
    std::string bytes;
    ASSERT_TRUE(image.GetFile(path, &bytes)) << path;
    EXPECT_TRUE(bytes == *content)
        << path << ": " << bytes.size() << " bytes, expected " << content->size();
  }
}

class Referee : public ::testing::TestWithParam<Layout> {
 protected:
  void SetUp() override {
    image_ = std::make_unique<FatImageFile>(GetParam().fatBits, GetParam().totalSectors,
                                            GetParam().sectorsPerCluster, "VLTEST");
    ASSERT_TRUE(image_->ok()) << image_->error();
    model_ = ToolContents(GetParam().sectorsPerCluster * 512);
    ASSERT_TRUE(Populate(*image_, model_));
  }

  // Mounts the image through a file device; the partition is unmounted at the end of the test.
  FatPartition* Mount() {
    device_ = std::make_unique<PlainFileDevice>(image_->path());
    partition_ = MountTestPartition(device_.get(), 8);
    return partition_;
  }
  void Unmount() {
    EXPECT_TRUE(UnmountPartition(partition_));
    partition_ = nullptr;
    device_.reset();
  }
  void TearDown() override {
    if (partition_ != nullptr) UnmountPartition(partition_);
  }

  std::unique_ptr<FatImageFile> image_;
  std::unique_ptr<PlainFileDevice> device_;
  FatPartition* partition_ = nullptr;
  Model model_;
};

TEST_P(Referee, ListsAndReadsWhatTheToolsWrote) {
  FatPartition* p = Mount();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->fatType, GetParam().fatBits == 12   ? kFat12
                        : GetParam().fatBits == 16 ? kFat16
                                                   : kFat32);
  std::map<std::string, int64_t> tree;
  ASSERT_TRUE(EngineTree("/", &tree));
  std::map<std::string, int64_t> expected;
  for (const auto& [path, content] : model_) {
    expected[path] = content ? static_cast<int64_t>(content->size()) : -1;
  }
  EXPECT_EQ(tree, expected);
  for (const auto& [path, content] : model_) {
    if (!content) continue;
    for (uint32_t piece : {65536u, 1000u}) {
      std::string bytes;
      ASSERT_TRUE(EngineReadFile(path, &bytes, piece)) << path;
      EXPECT_TRUE(bytes == *content) << path << " in pieces of " << piece;
    }
  }
  // Lookups ignore ASCII case and also find the stored 8.3 alias.
  FatDirEntry entry;
  EXPECT_TRUE(LookupPath(p, &entry, "/readme.txt"));
  EXPECT_TRUE(LookupPath(p, &entry, "/NOTES.TXT"));
  EXPECT_TRUE(LookupPath(p, &entry, "/DEEP/L1/LEVEL TWO/l3"));
}

TEST_P(Referee, ChangesPassFsckAndReadBackInMtools) {
  FatPartition* p = Mount();
  ASSERT_NE(p, nullptr);
  const uint32_t cluster = p->bytesPerCluster;
  FatError error = 0;
  auto write = [&](const std::string& path, const std::string& bytes) {
    ASSERT_TRUE(EngineWriteFile(path, bytes)) << path;
    model_[path] = bytes;
  };

  // Folders, nested.
  for (const char* folder : {"/new", "/new/sub", "/new/sub/deeper", "/Ordner ä"}) {
    ASSERT_EQ(FatMkdir(error, TestPartition(), folder), 0) << folder << " error " << error;
    model_[std::string(folder) + "/"] = std::nullopt;
  }
  // Files of sizes around sector and cluster ends, with names of every kind.
  write("/new/zero.bin", "");
  write("/new/one.bin", "x");
  write("/new/sector-1.bin", PatternBytes(511, 20));
  write("/new/sector.bin", PatternBytes(512, 21));
  write("/new/sector+1.bin", PatternBytes(513, 22));
  write("/new/cluster.bin", PatternBytes(cluster, 23));
  write("/new/sub/clusters.bin", PatternBytes(5 * cluster, 24));
  write("/new/sub/deeper/large.bin", PatternBytes(150000, 25));
  write("/Ordner ä/Größe.txt", PatternBytes(99, 26));
  write("/new/中文文件名.txt", PatternBytes(300, 27));
  write("/new/plain.txt", PatternBytes(42, 28));
  write("/new/party 🎉 time 😀.txt", PatternBytes(64, 33));
  write("/new/" + std::string(240, 'n') + ".txt", PatternBytes(10, 29));
  // Replace, append, truncate files the tools wrote.
  write("/README.TXT", PatternBytes(3 * cluster + 7, 30));
  write("/big.bin", PatternBytes(1000, 31));
  {
    FatFile file;
    ASSERT_EQ(FatOpen(error, &file, TestPartition(), "/notes.txt", OpenWrite | OpenAppend), 0);
    std::string tail = PatternBytes(2000, 32);
    ASSERT_EQ(FatWrite(error, &file, reinterpret_cast<const uint8_t*>(tail.data()), 2000), 2000);
    ASSERT_EQ(FatClose(error, &file), 0);
    *model_["/notes.txt"] += tail;
  }
  // Renames in place, moves of files and of a folder with contents.
  ASSERT_EQ(FatRename(error, TestPartition(), "/Mixed.Txt", "/Renamed mixed.txt"), 0) << error;
  model_["/Renamed mixed.txt"] = model_["/Mixed.Txt"];
  model_.erase("/Mixed.Txt");
  ASSERT_EQ(FatRename(error, TestPartition(), "/résumé café.doc", "/new/sub/moved résumé.doc"), 0) << error;
  model_["/new/sub/moved résumé.doc"] = model_["/résumé café.doc"];
  model_.erase("/résumé café.doc");
  ASSERT_EQ(FatRename(error, TestPartition(), "/deep/l1/level two", "/new/moved tree"), 0) << error;
  Model moved;
  for (auto it = model_.begin(); it != model_.end();) {
    if (it->first.rfind("/deep/l1/level two/", 0) == 0) {
      moved["/new/moved tree/" + it->first.substr(19)] = it->second;
      it = model_.erase(it);
    } else {
      ++it;
    }
  }
  model_.insert(moved.begin(), moved.end());
  ASSERT_EQ(FatRename(error, TestPartition(), "/many", "/Many renamed"), 0) << error;
  moved.clear();
  for (auto it = model_.begin(); it != model_.end();) {
    if (it->first.rfind("/many/", 0) == 0) {
      moved["/Many renamed/" + it->first.substr(6)] = it->second;
      it = model_.erase(it);
    } else {
      ++it;
    }
  }
  model_.insert(moved.begin(), moved.end());
  // Deletions: files, then a folder once it is empty.
  for (const char* file : {"/empty.dat", "/thirteen13.tx", "/deep/l1/leaf-none"}) {
    int rc = FatUnlink(error, TestPartition(), file);
    if (model_.erase(file) == 0) {
      EXPECT_EQ(rc, -1);
    } else {
      EXPECT_EQ(rc, 0) << file;
    }
  }
  ASSERT_EQ(FatUnlink(error, TestPartition(), "/deep/l1"), 0) << error;
  model_.erase("/deep/l1/");
  Unmount();

  ExpectFsckClean(*image_);
  ExpectToolsSee(*image_, model_);
  // The engine reads its own result the same way after a fresh mount.
  ASSERT_NE(Mount(), nullptr);
  std::map<std::string, int64_t> tree;
  ASSERT_TRUE(EngineTree("/", &tree));
  std::map<std::string, int64_t> expected;
  for (const auto& [path, content] : model_) {
    expected[path] = content ? static_cast<int64_t>(content->size()) : -1;
    std::string bytes;
    if (content) {
      EXPECT_TRUE(EngineReadFile(path, &bytes) && bytes == *content) << path;
    }
  }
  EXPECT_EQ(tree, expected);
}

INSTANTIATE_TEST_SUITE_P(AllTypes, Referee, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.label); });

// FAT32 as mkfs.fat lays it out below some 260 MiB has fewer clusters than the count rule would
// call FAT32, in the FAT12 and in the FAT16 range; the boot sector's layout decides. The engine's
// changes pass fsck.fat, which lists the same files, and read back after a fresh mount. (mtools
// 4.0 reads such a volume by its cluster count and sees no root folder, so it is no referee here.)
TEST(RefereeSmallFat32, LayoutDecidesTheType) {
  const struct {
    uint32_t sectors;
    uint32_t sectorsPerCluster;
  } sizes[] = {{4096, 1}, {20480, 1}, {200000, 8}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.sectors) + " sectors");
    FatImageFile image(32, size.sectors, size.sectorsPerCluster, "SMALL32");
    ASSERT_TRUE(image.ok()) << image.error();
    PlainFileDevice device(image.path());
    FatPartition* p = MountTestPartition(&device, 8);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->fatType, kFat32);
    EXPECT_LT(p->clusterCount, 65525u);
    FatError error = 0;
    ASSERT_EQ(FatMkdir(error, TestPartition(), "/folder"), 0) << error;
    ASSERT_EQ(FatMkdir(error, TestPartition(), "/folder/inner"), 0) << error;
    Model model = {{"/folder/", std::nullopt}, {"/folder/inner/", std::nullopt}};
    for (int i = 0; i < 30; ++i) {
      std::string path = "/folder/inner/file number " + std::to_string(i) + ".bin";
      model[path] = PatternBytes(static_cast<size_t>(i) * 1500, 40 + i);
    }
    model["/root file.txt"] = PatternBytes(70000, 3);
    for (const auto& [path, content] : model) {
      if (content) ASSERT_TRUE(EngineWriteFile(path, *content)) << path;
    }
    ASSERT_EQ(FatUnlink(error, TestPartition(), "/folder/inner/file number 3.bin"), 0) << error;
    model.erase("/folder/inner/file number 3.bin");
    EXPECT_TRUE(UnmountPartition(p));

    ExpectFsckClean(image);
    ToolResult listing = RunTool({"fsck.fat", "-n", "-l", image.path()});
    for (const auto& [path, content] : model) {
      std::string shown = content ? path : path.substr(0, path.size() - 1);
      EXPECT_NE(listing.output.find("Checking file " + shown + " ("), std::string::npos)
          << shown << " missing from\n"
          << listing.output;
    }
    p = MountTestPartition(&device, 8);
    ASSERT_NE(p, nullptr);
    std::map<std::string, int64_t> tree;
    ASSERT_TRUE(EngineTree("/", &tree));
    std::map<std::string, int64_t> expected;
    for (const auto& [path, content] : model) {
      expected[path] = content ? static_cast<int64_t>(content->size()) : -1;
      std::string bytes;
      if (content) EXPECT_TRUE(EngineReadFile(path, &bytes) && bytes == *content) << path;
    }
    EXPECT_EQ(tree, expected);
    UnmountPartition(p);
  }
}

// A thousand names that share their first letters and extension each get their own alias, far
// beyond the two-digit tails; the tools list every long name and find nothing to repair.
TEST(RefereeAliases, AThousandNamesWithTheSameStart) {
  FatImageFile image(16, 16384, 2, "ALIASES");
  ASSERT_TRUE(image.ok()) << image.error();
  PlainFileDevice device(image.path());
  FatPartition* p = MountTestPartition(&device, 8);
  ASSERT_NE(p, nullptr);
  FatError error = 0;
  ASSERT_EQ(FatMkdir(error, TestPartition(), "/photos"), 0) << error;
  std::vector<std::string> expected = {"/photos/"};
  for (int i = 1; i <= 1000; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "/photos/Vacation day %03d.jpg", i);
    FatFile file;
    ASSERT_EQ(FatOpen(error, &file, TestPartition(), name, OpenRead | OpenCreate), 0) << name << " error " << error;
    ASSERT_EQ(FatClose(error, &file), 0) << name;
    expected.push_back(name);
  }
  EXPECT_TRUE(UnmountPartition(p));
  ExpectFsckClean(image);
  std::vector<std::string> listed;
  ASSERT_TRUE(image.ListTree(&listed));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);
}

}  // namespace
