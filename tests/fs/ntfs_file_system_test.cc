// SPDX-License-Identifier: GPL-3.0-or-later
// NTFS through libntfs-3g behind the seam, against the standard tools: an image formatted by
// mkntfs and filled by the ntfs-3g driver (folders, long Unicode names, sparse and compressed
// files, a named stream) reads as the tree it was filled with, and after our changes ntfsfix -n
// finds it consistent and ntfsls/ntfscat read what we wrote.
#include "fs/ntfs_file_system.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "tests/fs/library_images.h"
#include "tests/fs/seam_helpers.h"
#include "tests/support/fat_images.h"
#include "tests/support/test_bytes.h"
#include "volume/plain_device.h"

namespace {

using library_images::NtfsImage;
using library_images::Tree;
using seam_helpers::AsRead;
using seam_helpers::ListTree;
using seam_helpers::ReadAll;
using seam_helpers::WriteAll;

// The 64 MiB size does double duty: the NTFS images are made with it, and Mount turns it into the
// sector count it passes on, 67108864 / 512 = 131072. An image mounted through Mount must
// therefore have exactly this size.
constexpr uint64_t kImageBytes = 64 << 20;

// Each line ends with the length of the text so far, so lines differ a little while most of their
// bytes repeat. The loop overshoots and the cut brings the text to exactly `size`; 0 gives an
// empty string. The same size gives the same bytes on each call, which the comparisons with
// ToolTree() rely on.
std::string Compressible(size_t size) {
  std::string text;
  while (text.size() < size) text += "a line of text that compresses well, " + std::to_string(text.size()) + "\n";
  return text.substr(0, size);
}

// The map's order matters when the image is filled: a folder's key is a prefix of the keys below
// it, so it sorts first and exists before its entries. Names carry meaning too: ".sparse",
// ".packed/" and ":" select how library_images stores the entry.
Tree ToolTree() {
  Tree t;
  std::string deep;
  for (const char* level : {"deep", "l1", "level two", "ébène noire", "五"}) {
    // `deep` grows by one level a turn: "/deep", then "/deep/l1", then "/deep/l1/level two". Each
    // level gets its own folder entry, as the filling makes one folder at a time and not its
    // parents.
    deep += std::string("/") + level;
    t[deep + "/"] = std::nullopt;
  }
  t[deep + "/leaf.txt"] = "bottom of the tree\n";
  t["/A fairly long file name with spaces.text"] = PatternBytes(5000, 1);
  // 255 UTF-16 units is the longest name NTFS takes; the error cases try 256.
  t["/" + std::string(255, 'n')] = PatternBytes(300, 3);
  t["/empty.dat"] = std::string();
  // 768 clusters of 4096 bytes plus 17 bytes, so the last cluster is partly used.
  t["/big.bin"] = PatternBytes(3 * 1024 * 1024 + 17, 4);
  // The suffix puts a 4 MiB hole before these bytes, so the file reads as 4194304 + 5000 = 4199304
  // bytes.
  t["/holey.sparse"] = PatternBytes(5000, 5);
  t["/日本語のファイル名.txt"] = PatternBytes(777, 6);
  t["/with stream.txt"] = "the main stream";
  t["/with stream.txt:meta"] = "a named stream the seam does not show";
  // Must sort before the files inside it: the folder is marked compressed when it is made, and
  // files created later inherit that.
  t["/docs.packed/"] = std::nullopt;
  t["/docs.packed/text.txt"] = Compressible(300000);
  t["/docs.packed/noise.bin"] = PatternBytes(70000, 7);
  t["/many/"] = std::nullopt;
  // Sizes run from 0 to 59 * 37 = 2183 bytes, so the first entry is another empty file.
  for (int i = 0; i < 60; ++i)
    t["/many/entry number " + std::to_string(i) + ".dat"] = PatternBytes(i * 37, 100 + i);
  return t;
}

// Members are destroyed in reverse order, so `fs` goes before the device it was mounted on. Keep
// this order. Moving the struct leaves the device at its heap address, so the reference given to
// the mount stays valid.
struct Mounted {
  std::unique_ptr<PlainFileDevice> device;
  std::unique_ptr<FileSystem> fs;
};

// A failed mount is reported with EXPECT, since gtest's ASSERT cannot return from a function with
// a result. Callers must check `fs` themselves before using it.
Mounted Mount(const std::string& image, bool readOnly = false) {
  Mounted m;
  m.device = std::make_unique<PlainFileDevice>(image);
  FsMountOptions options;
  options.deviceSectors = kImageBytes / kSectorSize;
  options.readOnly = readOnly;
  FsStatus s = MountNtfs(*m.device, options, &m.fs);
  EXPECT_TRUE(s.ok()) << s.words();
  return m;
}

// The tree the driver wrote, made once for the tests that only read it.
const NtfsImage& SharedImage() {
  // Built on the first call and kept for the rest of the process. Tests sharing it must mount it
  // read-only, or one test's changes would show up in the next.
  static NtfsImage* image = new NtfsImage(kImageBytes, ToolTree());
  return *image;
}

TEST(NtfsFileSystem, ReadsWhatTheNtfs3gDriverWrote) {
  const NtfsImage& image = SharedImage();
  ASSERT_TRUE(image.ok()) << image.error();
  {
    PlainFileDevice device(image.path());
    EXPECT_TRUE(ProbeNtfs(device));
  }
  Mounted m = Mount(image.path(), true);
  ASSERT_TRUE(m.fs);
  EXPECT_EQ(m.fs->Traits().kind, "NTFS");
  EXPECT_TRUE(m.fs->Traits().caseInsensitive);
  // 4 GiB is the bound of a FAT32 file. The 64-bit type is needed because 4 << 30 does not fit an
  // int.
  EXPECT_GT(m.fs->Traits().largestFile, uint64_t{4} << 30);
  Tree read;
  FsStatus s = ListTree(*m.fs, "/", &read);
  ASSERT_TRUE(s.ok()) << s.words();
  EXPECT_EQ(read, AsRead(ToolTree()));
  NodeInfo info;
  ASSERT_TRUE(m.fs->Stat("/docs.packed/text.txt", &info).ok());
  // The logical size, not the smaller space the compressed data takes on the volume.
  EXPECT_EQ(info.size, 300000u);
  EXPECT_TRUE(info.writeTime.known);
  EXPECT_TRUE(info.createTime.known);
  // Names ignore case, as Windows has it.
  ASSERT_TRUE(m.fs->Stat("/DEEP/L1/Level Two", &info).ok());
  EXPECT_TRUE(info.isFolder);
  // The expected name is the spelling in the request; the image was filled with "level two".
  EXPECT_EQ(info.name, "Level Two");
  const FsUsage usage = m.fs->Usage();
  EXPECT_EQ(usage.unitBytes, 4096u);
  EXPECT_GT(usage.freeBytes, 0u);
  // /big.bin alone takes more than 3 MiB, so less than 61 MiB can be free.
  EXPECT_LT(usage.freeBytes, kImageBytes - 3u * 1024 * 1024);
  bool named = false;
  for (const auto& [label, value] : m.fs->Describe()) named = named || (label == "Label" && value == "Vaultlens");
  EXPECT_TRUE(named);
}

TEST(NtfsFileSystem, ChangesPassNtfsfixAndReadBackInNtfscat) {
  Tree model = ToolTree();
  NtfsImage image(kImageBytes, model);
  ASSERT_TRUE(image.ok()) << image.error();
  // The raw tree was needed to fill the image; from here the model holds what a reader should see.
  // Every successful change below must be repeated in it, or the final comparison fails.
  model = AsRead(model);
  {
    Mounted m = Mount(image.path());
    ASSERT_TRUE(m.fs);
    FileSystem& fs = *m.fs;
    const std::string fresh = PatternBytes(5 * 1024 * 1024 + 3, 40);
    ASSERT_TRUE(WriteAll(fs, "/deep/fresh.bin", fresh, 65531).ok());
    model["/deep/fresh.bin"] = fresh;
    // A new file in the compressed folder is stored compressed; the library writes it.
    const std::string text = Compressible(200000);
    FsStatus s = WriteAll(fs, "/docs.packed/new text.txt", text, 40000);
    ASSERT_TRUE(s.ok()) << s.words();
    model["/docs.packed/new text.txt"] = text;
    {
      std::unique_ptr<FsFile> file;
      ASSERT_TRUE(fs.Open("/big.bin", kFsOpenRead | kFsOpenWrite, &file).ok());
      const std::string patch = PatternBytes(10000, 41);
      // Overwrites bytes 1000000 to 1009999 in place. Both ends fall inside a 4096-byte cluster,
      // so the neighbouring bytes in those clusters must survive.
      ASSERT_TRUE(file->Write(1000000, patch.data(), patch.size()).ok());
      model["/big.bin"]->replace(1000000, patch.size(), patch);
      ASSERT_TRUE(file->Close().ok());
      // The named stream stays as it was when the main one is rewritten.
      ASSERT_TRUE(WriteAll(fs, "/with stream.txt", "new main contents").ok());
      model["/with stream.txt"] = "new main contents";
      ASSERT_TRUE(fs.Open("/empty.dat", kFsOpenWrite, &file).ok());
      // Growing the file and then writing its last byte leaves 69999 bytes nobody wrote; they must
      // read as zeros.
      ASSERT_TRUE(file->SetSize(70000).ok());
      ASSERT_TRUE(file->Write(69999, "z", 1).ok());
      ASSERT_TRUE(file->Close().ok());
      model["/empty.dat"] = std::string(69999, '\0') + "z";
    }
    ASSERT_TRUE(fs.Remove("/holey.sparse").ok());
    model.erase("/holey.sparse");
    ASSERT_TRUE(fs.MakeFolder("/new").ok());
    ASSERT_TRUE(fs.MakeFolder("/new/inner").ok());
    // Made and removed again, so the model never mentions it.
    ASSERT_TRUE(fs.MakeFolder("/gone").ok());
    ASSERT_TRUE(fs.Remove("/gone").ok());
    model["/new/"] = model["/new/inner/"] = std::nullopt;
    ASSERT_TRUE(fs.Rename("/日本語のファイル名.txt", "/new/inner/moved.txt", RenameMode::kKeep).ok());
    model["/new/inner/moved.txt"] = model["/日本語のファイル名.txt"];
    model.erase("/日本語のファイル名.txt");
    s = fs.Rename("/deep/l1", "/new/l1", RenameMode::kKeep);
    ASSERT_TRUE(s.ok()) << s.words();
    Tree moved;
    // The model is a flat map, so moving a folder means renaming every key below it. The prefix
    // has 9 characters: "/deep/l1/level two/" becomes "/new/l1/level two/", and "/deep/l1/" itself
    // becomes "/new/l1/". Moved entries wait in a second map so that the loop does not change what
    // it still has to visit.
    for (auto it = model.begin(); it != model.end();) {
      if (it->first.rfind("/deep/l1/", 0) == 0) {
        moved["/new/l1/" + it->first.substr(9)] = it->second;
        it = model.erase(it);
      } else {
        ++it;
      }
    }
    model.insert(moved.begin(), moved.end());
    // /big.bin now has the 70000 bytes of /empty.dat, which is what ntfscat is compared with
    // below.
    ASSERT_TRUE(fs.Rename("/empty.dat", "/big.bin", RenameMode::kReplace).ok());
    model["/big.bin"] = model["/empty.dat"];
    model.erase("/empty.dat");
    // A new spelling of the same name.
    s = fs.Rename("/new/inner/moved.txt", "/new/inner/MOVED.txt", RenameMode::kKeep);
    // kKeep refuses a name that is taken, but here the holder is the file itself under other case,
    // so the rename must go through.
    ASSERT_TRUE(s.ok()) << s.words();
    model["/new/inner/MOVED.txt"] = model["/new/inner/moved.txt"];
    model.erase("/new/inner/moved.txt");
    // The new names alone take over 22000 bytes in UTF-16, more than one 4 KiB index block holds,
    // so the folder's index has to grow.
    for (int i = 0; i < 300; ++i) {
      const std::string path = "/many/a further entry with a longer name " + std::to_string(i);
      ASSERT_TRUE(WriteAll(fs, path, PatternBytes(i, 500 + i)).ok());
      model[path] = PatternBytes(i, 500 + i);
    }
    FsTime when;
    when.seconds = 1234567890;
    // NTFS keeps times in units of 100 ns; 500 is a whole number of them and comes back exactly.
    when.nanoseconds = 500;
    when.known = true;
    ASSERT_TRUE(fs.SetWriteTime("/big.bin", when).ok());
    // The tools below read the image file directly, so the volume must be unmounted first.
    ASSERT_TRUE(fs.Unmount().ok());
  }
  ToolResult check = image.Check();
  EXPECT_EQ(check.status, 0) << check.output;
  for (const char* path : {"/deep/fresh.bin", "/big.bin", "/docs.packed/new text.txt",
                           "/docs.packed/text.txt", "/with stream.txt", "/new/inner/MOVED.txt",
                           "/new/l1/level two/ébène noire/五/leaf.txt"}) {
    std::string bytes;
    ASSERT_TRUE(image.Cat(path, &bytes)) << path;
    // Each path must be a file in the model: operator[] would add a missing one as a folder, with
    // no contents to dereference. Comparing with == keeps megabytes of data out of a failure
    // message.
    EXPECT_TRUE(bytes == *model[path]) << path << " differs in ntfscat";
  }
  std::string stream;
  ASSERT_TRUE(image.Cat("/with stream.txt", &stream, "meta"));
  EXPECT_EQ(stream, "a named stream the seam does not show");
  std::vector<std::string> names;
  ASSERT_TRUE(image.List("/new/inner", &names));
  // One name exactly: the old spelling must not remain beside the new one.
  EXPECT_EQ(names, std::vector<std::string>{"MOVED.txt"});
  ASSERT_TRUE(image.List("/new/l1", &names));
  EXPECT_EQ(names, std::vector<std::string>{"level two"});
  Mounted again = Mount(image.path(), true);
  ASSERT_TRUE(again.fs);
  Tree read;
  ASSERT_TRUE(ListTree(*again.fs, "/", &read).ok());
  EXPECT_EQ(read.size(), model.size());
  EXPECT_TRUE(read == model);
  NodeInfo info;
  ASSERT_TRUE(again.fs->Stat("/big.bin", &info).ok());
  EXPECT_EQ(info.writeTime.seconds, 1234567890);
  EXPECT_EQ(info.writeTime.nanoseconds, 500u);
}

struct ErrorCase {
  const char* name;
  std::function<FsStatus(FileSystem&)> call;
  int code;
};

TEST(NtfsFileSystem, RefusesWhatTheFileSystemOrWindowsDoesNotAllow) {
  // The lambdas capture this by reference, so it has to outlive `cases`.
  std::unique_ptr<FsFile> file;
  const uint32_t create = kFsOpenWrite | kFsOpenCreate;
  const ErrorCase cases[] = {
      {"open a missing file", [&](FileSystem& fs) { return fs.Open("/missing", kFsOpenRead, &file); }, ENOENT},
      {"a file of the volume's own", [&](FileSystem& fs) { return fs.Open("/$MFT", kFsOpenRead, &file); }, ENOENT},
      {"open a folder", [&](FileSystem& fs) { return fs.Open("/deep", kFsOpenRead, &file); }, EISDIR},
      {"a path through a file", [&](FileSystem& fs) { return fs.Open("/big.bin/x", kFsOpenRead, &file); }, ENOTDIR},
      {"create exclusively over a file, other case",
       [&](FileSystem& fs) { return fs.Open("/BIG.BIN", create | kFsOpenExclusive, &file); }, EEXIST},
      {"256 UTF-16 units", [&](FileSystem& fs) { return fs.Open("/" + std::string(256, 'x'), create, &file); }, EILSEQ},
      {"a colon", [&](FileSystem& fs) { return fs.Open("/a:b", create, &file); }, EILSEQ},
      {"a reserved device name", [&](FileSystem& fs) { return fs.Open("/CON", create, &file); }, EILSEQ},
      {"a trailing dot", [](FileSystem& fs) { return fs.MakeFolder("/folder."); }, EILSEQ},
      {"make an existing folder", [](FileSystem& fs) { return fs.MakeFolder("/Deep"); }, EEXIST},
      {"remove the root", [](FileSystem& fs) { return fs.Remove("/"); }, EINVAL},
      {"remove a full folder", [](FileSystem& fs) { return fs.Remove("/many"); }, ENOTEMPTY},
      {"a folder into itself", [](FileSystem& fs) { return fs.Rename("/deep", "/deep/l1/deeper", RenameMode::kKeep); }, EINVAL},
      {"rename onto another file, keeping",
       [](FileSystem& fs) { return fs.Rename("/big.bin", "/empty.dat", RenameMode::kKeep); }, EEXIST},
      {"replace a folder by a file", [](FileSystem& fs) { return fs.Rename("/big.bin", "/many", RenameMode::kReplace); }, EISDIR},
  };
  NtfsImage image(kImageBytes, ToolTree());
  ASSERT_TRUE(image.ok()) << image.error();
  // A new mount for each case keeps state in memory from carrying over, though all cases share one
  // image.
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    Mounted m = Mount(image.path());
    ASSERT_TRUE(m.fs);
    FsStatus s = c.call(*m.fs);
    EXPECT_EQ(s.code(), c.code) << s.words();
    // Should a case open a file after all, its handle must be gone before the unmount.
    file.reset();
    ASSERT_TRUE(m.fs->Unmount().ok());
  }
  // A refused call must not leave a half-made change behind.
  ToolResult check = image.Check();
  EXPECT_EQ(check.status, 0) << check.output;
}

TEST(NtfsFileSystem, AVolumeWindowsHibernatedOnOpensReadOnlyAndSaysSo) {
  Tree tree = ToolTree();
  // Windows's hibernation file, as it leaves it while hibernated.
  tree["/hiberfil.sys"] = "HIBR" + std::string(8188, '\0');
  NtfsImage image(kImageBytes, tree);
  ASSERT_TRUE(image.ok()) << image.error();
  const std::vector<uint8_t> before = LoadImage(image.path());
  {
    // Read-only is not asked for here, so the refusals below come from the state of the volume.
    Mounted m = Mount(image.path());
    ASSERT_TRUE(m.fs);
    EXPECT_NE(NtfsReadOnlyReason(*m.fs).find("hibernated"), std::string::npos)
        << NtfsReadOnlyReason(*m.fs);
    std::string bytes;
    EXPECT_TRUE(ReadAll(*m.fs, "/big.bin", &bytes).ok());
    EXPECT_EQ(WriteAll(*m.fs, "/new.txt", "x").code(), EROFS);
    EXPECT_EQ(m.fs->MakeFolder("/n").code(), EROFS);
    ASSERT_TRUE(m.fs->Unmount().ok());
  }
  EXPECT_TRUE(LoadImage(image.path()) == before) << "a read-only mount wrote to the volume";
  // The contrast: a volume mounted read-only at the caller's wish gives no reason of its own.
  Mounted m = Mount(SharedImage().path(), true);
  ASSERT_TRUE(m.fs);
  EXPECT_EQ(NtfsReadOnlyReason(*m.fs), "");
}

TEST(NtfsFileSystem, AWriteIntoTheProtectedRangeTurnsTheVolumeReadOnly) {
  NtfsImage image(kImageBytes, ToolTree());
  ASSERT_TRUE(image.ok()) << image.error();
  // The hidden volume: 24 MiB ending 1 MiB before the end (the backup boot sector stays the
  // outer volume's).
  const uint64_t last = (kImageBytes - (1 << 20)) / kSectorSize - 1;
  // Both bounds are inclusive. `last` is 66060288 / 512 - 1 = 129023 and `first` is 129024 - 49152
  // = 79872, so the range covers the bytes from 39 MiB up to 63 MiB.
  const uint64_t first = last + 1 - (24 << 20) / kSectorSize;
  const std::vector<uint8_t> before = LoadImage(image.path());
  {
    Mounted m = Mount(image.path());
    ASSERT_TRUE(m.fs);
    EXPECT_TRUE(m.fs->Traits().rangeProtection);
    ASSERT_TRUE(m.fs->ProtectRange(first, last).ok());
    // Only 40 MiB lie outside the range, so 50 MiB must run into it wherever the library places
    // the clusters.
    FsStatus s = WriteAll(*m.fs, "/too big.bin", PatternBytes(50 << 20, 9));
    EXPECT_EQ(s.code(), EXDEV) << s.words();
    EXPECT_EQ(m.fs->MakeFolder("/later").code(), EROFS);
    std::string bytes;
    EXPECT_TRUE(ReadAll(*m.fs, "/deep/l1/level two/ébène noire/五/leaf.txt", &bytes).ok());
    // The result is not asserted here, unlike in the other tests: the volume already refuses
    // writes at this point.
    m.fs->Unmount();
  }
  const std::vector<uint8_t> after = LoadImage(image.path());
  ASSERT_EQ(after.size(), before.size());
  // Only the range is compared, as the write may have changed sectors outside it before it was
  // stopped.
  EXPECT_TRUE(std::equal(after.begin() + first * kSectorSize,
                         after.begin() + (last + 1) * kSectorSize,
                         before.begin() + first * kSectorSize))
      << "the protected range changed";
}

TEST(NtfsFileSystem, ProbeAndMountRefuseOtherVolumes) {
  FatImageFile fat(16, 16384, 2);
  ASSERT_TRUE(fat.ok());
  PlainFileDevice device(fat.path());
  EXPECT_FALSE(ProbeNtfs(device));
  std::unique_ptr<FileSystem> fs;
  FsMountOptions options;
  options.deviceSectors = 16384;
  EXPECT_FALSE(MountNtfs(device, options, &fs).ok());
  // A failed mount must leave the caller's pointer empty.
  EXPECT_FALSE(fs);
}

}  // namespace
