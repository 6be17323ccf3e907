// SPDX-License-Identifier: GPL-3.0-or-later
// ext2, ext3 and ext4 through libext2fs behind the seam, against the standard tools: images made
// by mke2fs -d read as the host tree they came from, and after our changes e2fsck -fn finds the
// volume clean and debugfs reads what we wrote.
#include "fs/ext_file_system.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "tests/fs/library_images.h"
#include "tests/fs/seam_helpers.h"
#include "tests/support/fat_images.h"
#include "tests/support/test_bytes.h"
#include "volume/plain_device.h"

namespace {

using library_images::ExtImage;
using library_images::Tree;
using seam_helpers::AsRead;
using seam_helpers::ListTree;
using seam_helpers::ReadAll;
using seam_helpers::WriteAll;

// Drives the ext backend through the FileSystem interface and lets mke2fs, e2fsck and debugfs
// judge the result. ToolTree supplies the starting contents, ExtImage puts them in an image file,
// and Mount opens that file through a device. The change test applies each operation to the volume
// and to an in-memory Tree, then compares both after an unmount. Other tests cover refusals by
// errno, read-only mounts, a protected sector range and a volume of another type. Tools and
// whole-image loads look at the file before a mount or after its unmount, so they see what reached
// the disk.
constexpr uint64_t kImageBytes = 64 << 20;

struct Layout {
  const char* label;
  const char* type;
  std::vector<std::string> options;
  const char* kind;  // as the traits name it
};

// Each row is a format the reading and changing tests repeat in full. With 1 KiB blocks the
// superblock is block 1, with larger blocks it lies inside block 0, so both placements get
// covered. In mke2fs's -O option a leading ^ turns a feature off.
const Layout kLayouts[] = {
    {"ext2, 1 KiB blocks", "ext2", {"-b", "1024"}, "ext2"},
    {"ext3", "ext3", {}, "ext3"},
    {"ext4", "ext4", {}, "ext4"},
    {"ext4, 64-bit, 1 KiB blocks", "ext4", {"-O", "64bit", "-b", "1024"}, "ext4"},
    {"ext4 without metadata checksums", "ext4", {"-O", "^metadata_csum"}, "ext4"},
};

// Keys that end in a slash are folders and hold nullopt; other keys are files and hold their
// bytes, so an empty file is an empty string and not nullopt. Later code that dereferences an
// entry relies on this.
Tree ToolTree() {
  Tree t;
  std::string deep;
  // Each pass adds one level and records it as a folder: "/deep/", then "/deep/l1/", and so on.
  // After the loop, deep is the path of the innermost folder, without a final slash.
  for (const char* level : {"deep", "l1", "level two", "ébène noire", "五"}) {
    deep += std::string("/") + level;
    t[deep + "/"] = std::nullopt;
  }
  t[deep + "/leaf.txt"] = "bottom of the tree\n";
  t["/Case.txt"] = PatternBytes(10, 1);
  t["/case.txt"] = PatternBytes(11, 2);  // a second file: names are case-sensitive
  // 255 bytes is the longest name ext allows; the refusal test tries 256.
  t["/" + std::string(255, 'n')] = PatternBytes(300, 3);
  t["/empty.dat"] = std::string();
  t["/secret.private"] = "for the owner only";
  t["/big.bin"] = PatternBytes(3 * 1024 * 1024 + 17, 4);
  t["/holey.sparse"] = PatternBytes(5000, 5);
  t["/日本語のファイル名.txt"] = PatternBytes(777, 6);
  t["/many/"] = std::nullopt;
  // Sizes run from 0 bytes for entry 0 to 59 * 37 = 2183 for the last, so the set holds an empty
  // file and files on both sides of 1 KiB.
  for (int i = 0; i < 60; ++i)
    t["/many/entry number " + std::to_string(i) + ".dat"] = PatternBytes(i * 37, 100 + i);
  return t;
}

// Members are destroyed in reverse order, so fs goes before the device it was mounted on. Swapping
// the two would leave fs with a dangling device during its own destruction. Moving a Mounted is
// harmless to that link, because the device object stays where it is on the heap.
struct Mounted {
  std::unique_ptr<PlainFileDevice> device;
  std::unique_ptr<FileSystem> fs;
};

// gtest's ASSERT macros need a function that returns void, so a failed mount is recorded with
// EXPECT and the result still comes back. Callers therefore check m.fs before they use it.
Mounted Mount(const std::string& image, bool readOnly = false) {
  Mounted m;
  m.device = std::make_unique<PlainFileDevice>(image);
  FsMountOptions options;
  options.deviceSectors = kImageBytes / kSectorSize;
  options.readOnly = readOnly;
  FsStatus s = MountExt(*m.device, options, &m.fs);
  EXPECT_TRUE(s.ok()) << s.words();
  return m;
}

TEST(ExtFileSystem, ReadsWhatMke2fsWrote) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.label);
    const Tree tree = ToolTree();
    ExtImage image(layout.type, layout.options, kImageBytes, tree);
    ASSERT_TRUE(image.ok()) << image.error();
    {
      // The probe has its own device in its own scope, so the file is closed again before Mount
      // opens it.
      PlainFileDevice device(image.path());
      EXPECT_TRUE(ProbeExt(device));
    }
    Mounted m = Mount(image.path(), true);
    ASSERT_TRUE(m.fs);
    EXPECT_EQ(m.fs->Traits().kind, layout.kind);
    EXPECT_FALSE(m.fs->Traits().caseInsensitive);
    EXPECT_GT(m.fs->Traits().largestFile, uint64_t{4} << 30);
    Tree read;
    FsStatus s = ListTree(*m.fs, "/", &read);
    ASSERT_TRUE(s.ok()) << s.words();
    // mke2fs makes this folder itself, so the source tree has no entry for it.
    read.erase("/lost+found/");
    EXPECT_EQ(read, AsRead(tree));
    NodeInfo info;
    ASSERT_TRUE(m.fs->Stat("/deep", &info).ok());
    EXPECT_TRUE(info.isFolder);
    EXPECT_EQ(info.mode, 0755u);  // mke2fs -d copies the host's permissions
    ASSERT_TRUE(m.fs->Stat("/big.bin", &info).ok());
    EXPECT_EQ(info.size, 3u * 1024 * 1024 + 17);
    EXPECT_EQ(info.mode, 0644u);
    EXPECT_TRUE(info.writeTime.known);
    ASSERT_TRUE(m.fs->Stat("/secret.private", &info).ok());
    EXPECT_EQ(info.mode, 0600u);
    const FsUsage usage = m.fs->Usage();
    EXPECT_EQ(usage.totalBytes, kImageBytes);
    EXPECT_GT(usage.freeBytes, 0u);
    // /big.bin alone takes more than 3 MiB, so free space has to be below 61 MiB of the 64.
    EXPECT_LT(usage.freeBytes, kImageBytes - 3u * 1024 * 1024);
  }
}

TEST(ExtFileSystem, ChangesPassE2fsckAndReadBackInDebugfs) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.label);
    Tree model = ToolTree();
    ExtImage image(layout.type, layout.options, kImageBytes, model);
    ASSERT_TRUE(image.ok()) << image.error();
    // From here the model is in the form that ListTree results are compared with; each change
    // below is made to the volume and to the model alike.
    model = AsRead(model);
    {
      Mounted m = Mount(image.path());
      ASSERT_TRUE(m.fs);
      FileSystem& fs = *m.fs;
      // A new file written in pieces that do not meet block ends.
      const std::string fresh = PatternBytes(5 * 1024 * 1024 + 3, 40);
      // 5242883 bytes in pieces of 65531 make 80 full writes and a last one of 403 bytes. Each
      // piece is 5 bytes short of 64 KiB, so the write offsets drift across the blocks.
      ASSERT_TRUE(WriteAll(fs, "/deep/fresh.bin", fresh, 65531).ok());
      model["/deep/fresh.bin"] = fresh;
      // An overwrite inside an existing file, and a shorter and a longer size.
      {
        std::unique_ptr<FsFile> file;
        ASSERT_TRUE(fs.Open("/big.bin", kFsOpenRead | kFsOpenWrite, &file).ok());
        const std::string patch = PatternBytes(10000, 41);
        // The patch covers bytes 1000000 to 1009999, with neither end on a 1 KiB or 4 KiB
        // boundary, so the blocks at both ends must keep their old bytes outside it. The file's
        // size stays the same.
        ASSERT_TRUE(file->Write(1000000, patch.data(), patch.size()).ok());
        model["/big.bin"]->replace(1000000, patch.size(), patch);
        ASSERT_TRUE(file->Close().ok());
        ASSERT_TRUE(fs.Open("/Case.txt", kFsOpenWrite, &file).ok());
        ASSERT_TRUE(file->SetSize(3).ok());
        ASSERT_TRUE(file->Close().ok());
        model["/Case.txt"]->resize(3);
        ASSERT_TRUE(fs.Open("/empty.dat", kFsOpenWrite, &file).ok());
        ASSERT_TRUE(file->SetSize(70000).ok());  // a hole
        // Writing just the last byte leaves 69999 bytes that were never written; they must read as
        // zeros.
        ASSERT_TRUE(file->Write(69999, "z", 1).ok());
        ASSERT_TRUE(file->Close().ok());
        model["/empty.dat"] = std::string(69999, '\0') + "z";
      }
      // Names: removal, folders made and removed, renames in a folder and across folders.
      ASSERT_TRUE(fs.Remove("/holey.sparse").ok());
      model.erase("/holey.sparse");
      ASSERT_TRUE(fs.MakeFolder("/new").ok());
      ASSERT_TRUE(fs.MakeFolder("/new/inner").ok());
      ASSERT_TRUE(fs.MakeFolder("/gone").ok());
      ASSERT_TRUE(fs.Remove("/gone").ok());
      model["/new/"] = model["/new/inner/"] = std::nullopt;
      ASSERT_TRUE(fs.Rename("/case.txt", "/lower case.txt", RenameMode::kKeep).ok());
      model["/lower case.txt"] = model["/case.txt"];
      model.erase("/case.txt");
      ASSERT_TRUE(fs.Rename("/日本語のファイル名.txt", "/new/inner/moved.txt", RenameMode::kKeep).ok());
      model["/new/inner/moved.txt"] = model["/日本語のファイル名.txt"];
      model.erase("/日本語のファイル名.txt");
      // A folder with contents moves under another (its ".." and both link counts change).
      ASSERT_TRUE(fs.Rename("/deep/l1", "/new/l1", RenameMode::kKeep).ok());
      Tree moved;
      for (auto it = model.begin(); it != model.end();) {
        // The prefix has 9 characters, so substr(9) keeps what follows it: "/deep/l1/level two/"
        // becomes "/new/l1/level two/", and "/deep/l1/" itself becomes "/new/l1/". The entry
        // "/deep/" does not match and stays.
        if (it->first.rfind("/deep/l1/", 0) == 0) {
          moved["/new/l1/" + it->first.substr(9)] = it->second;
          it = model.erase(it);
        } else {
          ++it;
        }
      }
      model.insert(moved.begin(), moved.end());
      // A file replaced by another.
      ASSERT_TRUE(fs.Rename("/lower case.txt", "/Case.txt", RenameMode::kReplace).ok());
      // The 3 bytes left by the earlier SetSize are gone: /Case.txt now holds the 11 bytes that
      // began as /case.txt.
      model["/Case.txt"] = model["/lower case.txt"];
      model.erase("/lower case.txt");
      // Enough names that the folder grows by blocks.
      for (int i = 0; i < 300; ++i) {
        const std::string path = "/many/a further entry with a longer name " + std::to_string(i);
        // Names of 36 to 38 bytes take 44 or 48 bytes each as directory entries, about 14 KB for
        // all 300, which is more than one block at either block size.
        ASSERT_TRUE(WriteAll(fs, path, PatternBytes(i, 500 + i)).ok());
        model[path] = PatternBytes(i, 500 + i);
      }
      FsTime when;
      when.seconds = 1234567890;
      when.nanoseconds = 500;
      when.known = true;
      // Set after the patch to /big.bin, since a later write to the file would replace the time.
      // 1234567890 is 0x499602d2, the value looked for in debugfs's output below.
      ASSERT_TRUE(fs.SetWriteTime("/big.bin", when).ok());
      // The tools below read the image file directly, so the volume must be unmounted first;
      // asserting the status also catches an error that shows up only then.
      ASSERT_TRUE(fs.Unmount().ok());
    }
    ToolResult check = image.Check();
    EXPECT_EQ(check.status, 0) << check.output;
    for (const char* path : {"/deep/fresh.bin", "/big.bin", "/Case.txt", "/empty.dat",
                             "/new/inner/moved.txt", "/new/l1/level two/ébène noire/五/leaf.txt"}) {
      std::string bytes;
      ASSERT_TRUE(image.Cat(path, &bytes)) << path;
      // Compared inside EXPECT_TRUE so that a mismatch prints the path and not megabytes of file
      // contents.
      EXPECT_TRUE(bytes == *model[path]) << path << " differs in debugfs";
    }
    ToolResult ls = image.Debugfs("ls -p /new/l1");
    // debugfs separates the fields of ls -p with slashes, so the slashes around the name make this
    // match the whole name and not a part of one.
    EXPECT_NE(ls.output.find("/level two/"), std::string::npos) << ls.output;
    ToolResult stat = image.Debugfs("stat /big.bin");
    EXPECT_NE(stat.output.find("mtime: 0x499602d2"), std::string::npos) << stat.output;
    Mounted again = Mount(image.path(), true);
    ASSERT_TRUE(again.fs);
    Tree read;
    ASSERT_TRUE(ListTree(*again.fs, "/", &read).ok());
    read.erase("/lost+found/");
    EXPECT_EQ(read.size(), model.size());
    EXPECT_TRUE(read == model);
  }
}

struct ErrorCase {
  const char* name;
  std::function<FsStatus(FileSystem&)> call;
  int code;
};

TEST(ExtFileSystem, RefusesWhatTheFileSystemDoesNotAllow) {
  // Shared by the lambdas that open files, and declared outside the loop, so it outlives each
  // mount.
  std::unique_ptr<FsFile> file;
  const ErrorCase cases[] = {
      {"open a missing file", [&](FileSystem& fs) { return fs.Open("/missing", kFsOpenRead, &file); }, ENOENT},
      {"open a folder", [&](FileSystem& fs) { return fs.Open("/deep", kFsOpenRead, &file); }, EISDIR},
      {"a path through a file", [&](FileSystem& fs) { return fs.Open("/big.bin/x", kFsOpenRead, &file); }, ENOTDIR},
      {"create exclusively over a file",
       [&](FileSystem& fs) { return fs.Open("/big.bin", kFsOpenWrite | kFsOpenCreate | kFsOpenExclusive, &file); }, EEXIST},
      {"a 256-byte name",
       [&](FileSystem& fs) { return fs.Open("/" + std::string(256, 'x'), kFsOpenWrite | kFsOpenCreate, &file); }, EILSEQ},
      {"make an existing folder", [](FileSystem& fs) { return fs.MakeFolder("/deep"); }, EEXIST},
      {"remove the root", [](FileSystem& fs) { return fs.Remove("/"); }, EINVAL},
      {"remove a full folder", [](FileSystem& fs) { return fs.Remove("/many"); }, ENOTEMPTY},
      {"a folder into itself", [](FileSystem& fs) { return fs.Rename("/deep", "/deep/l1/deeper", RenameMode::kKeep); }, EINVAL},
      {"rename onto another file, keeping",
       [](FileSystem& fs) { return fs.Rename("/Case.txt", "/case.txt", RenameMode::kKeep); }, EEXIST},
      {"replace a full folder", [](FileSystem& fs) { return fs.Rename("/deep", "/many", RenameMode::kReplace); }, ENOTEMPTY},
      {"replace a folder by a file", [](FileSystem& fs) { return fs.Rename("/Case.txt", "/many", RenameMode::kReplace); }, EISDIR},
      {"a relative path", [](FileSystem& fs) { return fs.MakeFolder("deep2"); }, EINVAL},
  };
  ExtImage image("ext4", {}, kImageBytes, ToolTree());
  ASSERT_TRUE(image.ok()) << image.error();
  // Every case gets a fresh mount of the same image, so a volume turned read-only by one case
  // cannot hide the next one's error. Changes on disk would carry over, and the check after the
  // loop covers all cases together.
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    Mounted m = Mount(image.path());
    ASSERT_TRUE(m.fs);
    FsStatus s = c.call(*m.fs);
    EXPECT_EQ(s.code(), c.code) << s.words();
    // A case that opened a file against expectation must let go of it before the volume is
    // unmounted.
    file.reset();
    ASSERT_TRUE(m.fs->Unmount().ok());
  }
  EXPECT_EQ(image.Check().status, 0) << image.Check().output;
}

TEST(ExtFileSystem, AJournalNeedingRecoveryOpensReadOnlyAndSaysSo) {
  ExtImage image("ext4", {}, kImageBytes, ToolTree());
  ASSERT_TRUE(image.ok()) << image.error();
  ToolResult flagged = RunTool({"debugfs", "-w", "-R", "feature needs_recovery", image.path()});
  ASSERT_EQ(flagged.status, 0) << flagged.output;
  // Taken after debugfs has set the flag, so the comparison below covers just what the mount does.
  const std::vector<uint8_t> before = LoadImage(image.path());
  {
    Mounted m = Mount(image.path());  // read-write asked for
    ASSERT_TRUE(m.fs);
    EXPECT_NE(ExtReadOnlyReason(*m.fs).find("journal needs recovery"), std::string::npos);
    std::string bytes;
    EXPECT_TRUE(ReadAll(*m.fs, "/big.bin", &bytes).ok());
    FsStatus s = WriteAll(*m.fs, "/new.txt", "x");
    EXPECT_EQ(s.code(), EROFS);
    EXPECT_NE(s.words().find("journal"), std::string::npos) << s.words();
    EXPECT_EQ(m.fs->MakeFolder("/n").code(), EROFS);
    ASSERT_TRUE(m.fs->Unmount().ok());
  }
  // Every byte counts here, including superblock fields such as the mount count and times that a
  // writable mount may update.
  EXPECT_TRUE(LoadImage(image.path()) == before) << "a read-only mount wrote to the volume";
  {
    // A mount that asks for read-only tells it all the same (for `info`).
    Mounted m = Mount(image.path(), true);
    ASSERT_TRUE(m.fs);
    bool told = false;
    for (const auto& [label, value] : m.fs->Describe())
      told = told || (label == "Read-only" && value.find("journal") != std::string::npos);
    EXPECT_TRUE(told);
  }
  // A volume without the flag opens as asked.
  ExtImage clean("ext4", {}, kImageBytes, ToolTree());
  // The control case: an empty reason shows that the words above come from the flag and not from
  // every ext4 mount.
  Mounted m = Mount(clean.path());
  ASSERT_TRUE(m.fs);
  EXPECT_EQ(ExtReadOnlyReason(*m.fs), "");
}

TEST(ExtFileSystem, AWriteIntoTheProtectedRangeTurnsTheVolumeReadOnly) {
  ExtImage image("ext4", {}, kImageBytes, ToolTree());
  ASSERT_TRUE(image.ok()) << image.error();
  // The hidden volume: the last 24 MiB, free space of the outer one.
  const uint64_t first = (kImageBytes - (24 << 20)) / kSectorSize;
  // The range includes its last sector, hence the - 1. With 512-byte sectors it runs from 81920 to
  // 131071, which is 49152 sectors or 24 MiB, and leaves 40 MiB below it.
  const uint64_t last = kImageBytes / kSectorSize - 1;
  const std::vector<uint8_t> before = LoadImage(image.path());
  {
    Mounted m = Mount(image.path());
    ASSERT_TRUE(m.fs);
    EXPECT_TRUE(m.fs->Traits().rangeProtection);
    ASSERT_TRUE(m.fs->ProtectRange(first, last).ok());
    // 50 MiB cannot fit below the range.
    FsStatus s = WriteAll(*m.fs, "/too big.bin", PatternBytes(50 << 20, 9));
    EXPECT_EQ(s.code(), EXDEV) << s.words();
    // The refused write also ends later changes: they fail with EROFS, not EXDEV, while reading
    // goes on working.
    EXPECT_EQ(m.fs->MakeFolder("/later").code(), EROFS);
    std::string bytes;
    EXPECT_TRUE(ReadAll(*m.fs, "/deep/l1/level two/ébène noire/五/leaf.txt", &bytes).ok());
    m.fs->Unmount();
  }
  const std::vector<uint8_t> after = LoadImage(image.path());
  // std::equal gets no end for the second image, so equal sizes must be certain before it runs.
  ASSERT_EQ(after.size(), before.size());
  // Just the protected part has to match; below it, the unfinished file may have changed blocks.
  EXPECT_TRUE(std::equal(after.begin() + first * kSectorSize, after.end(),
                         before.begin() + first * kSectorSize))
      << "the protected range changed";
}

TEST(ExtFileSystem, ProbeRefusesOtherVolumes) {
  FatImageFile fat(16, 16384, 2);
  ASSERT_TRUE(fat.ok());
  PlainFileDevice device(fat.path());
  EXPECT_FALSE(ProbeExt(device));
  std::unique_ptr<FileSystem> fs;
  FsMountOptions options;
  options.deviceSectors = 16384;
  // MountExt must refuse by itself, without relying on an earlier ProbeExt, and leave fs empty.
  EXPECT_EQ(MountExt(device, options, &fs).code(), EIO);
  EXPECT_FALSE(fs);
}

}  // namespace
