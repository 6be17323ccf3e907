// SPDX-License-Identifier: GPL-3.0-or-later
// The engine against the standard tools: volumes made by mkfs.exfat and filled by exfat-fuse
// read as exfat-fuse shows them, and the engine's own changes pass fsck.exfat and read back in
// exfat-fuse.
#include <gtest/gtest.h>

#include "tests/exfat/seam_helpers.h"

namespace {

struct Layout {
  const char* label;
  uint64_t bytes;
  uint32_t clusterBytes;
};

const Layout kLayouts[] = {
    {"512-byte clusters", 16ull << 20, 512},
    {"4 KiB clusters", 64ull << 20, 4096},
    {"32 KiB clusters", 96ull << 20, 32768},
};

ExfatModel ToolContents(uint32_t clusterBytes) {
  ExfatModel m;
  std::string deep;
  for (const char* level : {"deep", "l1", "level two", "ébène noire", "五"}) {
    deep += std::string("/") + level;
    m[deep + "/"] = std::nullopt;
  }
  m[deep + "/leaf.txt"] = "bottom of the tree\n";
  m["/README.TXT"] = ExfatPattern(1234, 1);
  m["/A fairly long file name with spaces, more than fifteen characters.text"] =
      ExfatPattern(5000, 4);
  m["/résumé café.doc"] = ExfatPattern(2048, 6);
  m["/日本語のファイル名.txt"] = ExfatPattern(777, 7);
  m["/empty.dat"] = std::string();
  m["/clusters3.bin"] = ExfatPattern(3 * clusterBytes, 8);
  m["/big.bin"] = ExfatPattern(300001, 10);
  m["/many/"] = std::nullopt;
  for (int i = 0; i < 60; ++i) {  // the folder grows past its first cluster
    m["/many/entry number " + std::to_string(i) + " with a long name.dat"] =
        ExfatPattern(static_cast<size_t>(i) * 37, 100 + i);
  }
  return m;
}

class RefereeTest : public testing::TestWithParam<Layout> {};

TEST_P(RefereeTest, ToolTreeReadsAsTheToolShowsIt) {
  const Layout& layout = GetParam();
  ExfatImageFile image(layout.bytes, layout.clusterBytes, "VAULT");
  ASSERT_TRUE(image.ok()) << image.error();
  ExfatModel model = ToolContents(layout.clusterBytes);
  std::string why;
  ASSERT_TRUE(image.Fill(model, &why)) << why;

  PlainFileDevice device(image.path());
  ASSERT_TRUE(device.ok());
  FsStatus status;
  auto fs = MountOn(device, DeviceSectorsOf(image.path()), &status, true);
  ASSERT_TRUE(fs) << status.words();
  EXPECT_EQ(fs->Traits().kind, "exFAT");
  ExfatModel got;
  FsStatus s = SeamTree(*fs, &got);
  ASSERT_TRUE(s.ok()) << s.words();
  EXPECT_EQ(ModelDiff(model, got), "");
  auto lines = fs->Describe();
  bool labelShown = false;
  for (auto& [k, v] : lines) labelShown |= k == "Label" && v == "VAULT";
  EXPECT_TRUE(labelShown);
  FsUsage usage = fs->Usage();
  EXPECT_EQ(usage.unitBytes, layout.clusterBytes);
  EXPECT_LT(usage.freeBytes, usage.totalBytes);
}

TEST_P(RefereeTest, EngineChangesPassFsckAndReadBackInTheTool) {
  const Layout& layout = GetParam();
  const uint32_t cb = layout.clusterBytes;
  ExfatImageFile image(layout.bytes, cb);
  ASSERT_TRUE(image.ok()) << image.error();
  ExfatModel model = ToolContents(cb);
  std::string why;
  ASSERT_TRUE(image.Fill(model, &why)) << why;
  {
    PlainFileDevice device(image.path());
    auto fs = MountOn(device, DeviceSectorsOf(image.path()));
    ASSERT_TRUE(fs);
    auto expectOk = [](const FsStatus& s, const char* what) {
      EXPECT_TRUE(s.ok()) << what << ": " << s.words();
    };
    expectOk(fs->MakeFolder("/new folder"), "mkdir");
    expectOk(fs->MakeFolder("/new folder/inner"), "mkdir inner");
    // Two files side by side, then the first grows: its next cluster is taken, so it leaves
    // the contiguous layout for a FAT chain.
    model["/new folder/first.bin"] = ExfatPattern(cb, 20);
    model["/new folder/second.bin"] = ExfatPattern(cb + 1, 21);
    expectOk(SeamPut(*fs, "/new folder/first.bin", *model["/new folder/first.bin"]), "put first");
    expectOk(SeamPut(*fs, "/new folder/second.bin", *model["/new folder/second.bin"]),
             "put second");
    {
      std::unique_ptr<FsFile> f;
      expectOk(fs->Open("/new folder/first.bin", kFsOpenRead | kFsOpenWrite, &f), "open first");
      std::string more = ExfatPattern(3 * cb + 17, 22);
      expectOk(f->Write(cb, more.data(), more.size()), "append");
      *model["/new folder/first.bin"] += more;
      expectOk(f->Close(), "close first");
    }
    // A gap written past the end reads as zeros.
    {
      std::unique_ptr<FsFile> f;
      expectOk(fs->Open("/new folder/gap.bin", kFsOpenWrite | kFsOpenCreate, &f), "open gap");
      expectOk(f->Write(2 * cb + 5, "tail", 4), "gap write");
      expectOk(f->Close(), "close gap");
      model["/new folder/gap.bin"] = std::string(2 * cb + 5, '\0') + "tail";
    }
    // Renames in place and with a longer name, a move across folders, a replacing rename.
    expectOk(fs->Rename("/README.TXT", "/readme.txt", RenameMode::kKeep), "case rename");
    model["/readme.txt"] = model["/README.TXT"];
    model.erase("/README.TXT");
    expectOk(fs->Rename("/big.bin", "/deep/a much longer name for the big file, past one entry.bin",
                        RenameMode::kKeep),
             "move");
    model["/deep/a much longer name for the big file, past one entry.bin"] = model["/big.bin"];
    model.erase("/big.bin");
    expectOk(fs->Rename("/résumé café.doc", "/clusters3.bin", RenameMode::kReplace),
             "replace rename");
    model["/clusters3.bin"] = model["/résumé café.doc"];
    model.erase("/résumé café.doc");
    expectOk(fs->Rename("/deep/l1", "/new folder/inner/l1", RenameMode::kKeep), "folder move");
    for (auto it = model.begin(); it != model.end();) {
      if (it->first.rfind("/deep/l1/", 0) == 0) {
        model["/new folder/inner/l1/" + it->first.substr(9)] = it->second;
        it = model.erase(it);
      } else {
        ++it;
      }
    }
    // Replace contents, truncate, remove, rmdir.
    model["/日本語のファイル名.txt"] = ExfatPattern(9000, 30);
    expectOk(
        SeamPut(*fs, "/日本語のファイル名.txt", *model["/日本語のファイル名.txt"], kFsOpenReplace),
        "replace");
    {
      std::unique_ptr<FsFile> f;
      expectOk(fs->Open("/A fairly long file name with spaces, more than fifteen characters.text",
                        kFsOpenWrite, &f),
               "open long");
      expectOk(f->SetSize(100), "shrink");
      expectOk(f->SetSize(3 * cb), "grow");
      expectOk(f->Close(), "close long");
      std::string& c =
          *model["/A fairly long file name with spaces, more than fifteen characters.text"];
      c = c.substr(0, 100) + std::string(3 * cb - 100, '\0');
    }
    for (int i = 0; i < 60; i += 2) {
      std::string p = "/many/entry number " + std::to_string(i) + " with a long name.dat";
      expectOk(fs->Remove(p), "remove");
      model.erase(p);
    }
    EXPECT_EQ(fs->Remove("/deep").code(), ENOTEMPTY);
    expectOk(fs->MakeFolder("/gone"), "mkdir gone");
    expectOk(fs->Remove("/gone"), "rmdir");
    // A folder that needs more clusters than it has.
    model["/new folder/inner/lots/"] = std::nullopt;
    expectOk(fs->MakeFolder("/new folder/inner/lots"), "mkdir lots");
    for (int i = 0; i < 40; ++i) {
      std::string p =
          "/new folder/inner/lots/file " + std::to_string(i) + " of many in a growing folder";
      model[p] = ExfatPattern(i, 200 + i);
      expectOk(SeamPut(*fs, p, *model[p]), "put many");
    }
    model["/new folder/"] = std::nullopt;
    model["/new folder/inner/"] = std::nullopt;
    ExfatModel engineView;
    ASSERT_TRUE(SeamTree(*fs, &engineView).ok());
    EXPECT_EQ(ModelDiff(model, engineView), "");
    expectOk(fs->Unmount(), "unmount");
  }
  ToolResult check = image.Check();
  EXPECT_EQ(check.status, 0) << check.output;
  ExfatModel toolView;
  ASSERT_TRUE(image.Read(&toolView, &why)) << why;
  EXPECT_EQ(ModelDiff(model, toolView), "");
}

INSTANTIATE_TEST_SUITE_P(Layouts, RefereeTest, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<Layout>& info) {
                           std::string n = info.param.label;
                           for (char& c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

}  // namespace
