// SPDX-License-Identifier: GPL-3.0-or-later
// The container's primitives and workflows on every kind of file system behind the seam: a FAT
// volume in a real container, and a file system held in memory that shares no code with the
// engine. What holds on both is what the workflows promise, not what FAT happens to do; a new
// file system joins by adding its kind to the table.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "container/file_transfer.h"
#include "container/folder_listing.h"
#include "container/transfer_workflows.h"
#include "tests/container/container_fixture.h"
#include "tests/fs/library_images.h"
#include "tests/support/memory_file_system.h"
#include "tests/support/test_bytes.h"

namespace {

namespace fs = std::filesystem;

enum class Kind { kFat, kExfat, kMemory, kNtfs, kExt4 };

std::string KindName(const ::testing::TestParamInfo<Kind>& info) {
  switch (info.param) {
    case Kind::kFat: return "Fat";
    case Kind::kExfat: return "Exfat";
    case Kind::kMemory: return "Memory";
    case Kind::kNtfs: return "Ntfs";
    case Kind::kExt4: return "Ext4";
  }
  return "";
}

// An empty exFAT volume made by mkfs.exfat, in a container.
class ExfatTestContainer {
 public:
  ExfatTestContainer() {
    const std::string image = ScratchPath("vl_anyfs_exfat_") + ".img";
    { std::ofstream(image, std::ios::binary); }
    fs::resize_file(image, 16 << 20);
    ToolResult made = RunTool({"mkfs.exfat", "--cluster-size=1024", image});
    path_ = ScratchPath("vl_container_") + ".tc";
    wxString error;
    ok_ = made.status == 0 &&
          EncryptImageToContainer(image, path_, kTestPassword, EncryptOptions(), error);
    error_ = made.output + error.utf8_string();
    fs::remove(image);
  }
  ~ExfatTestContainer() { ::unlink(path_.c_str()); }
  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_, error_;
  bool ok_ = false;
};

// Every file below `root` by its path relative to it, with its bytes; folders end with "/".
std::map<std::string, std::string> HostTree(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(entry.path(), root).string();
    if (entry.is_directory())
      tree[relative + "/"] = "";
    else
      tree[relative] = ReadHostFile(entry.path().string());
  }
  return tree;
}

void WriteHost(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

class AnyFileSystemTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    host_ = ScratchPath("vl_anyfs_");
    ASSERT_TRUE(fs::create_directories(host_));
    if (GetParam() == Kind::kFat) {
      image_ = std::make_unique<FatImageFile>(16, 32768, 2, "ANYFS");
      ASSERT_TRUE(image_->ok()) << image_->error();
      file_ = std::make_unique<TestContainer>(*image_);
      ASSERT_TRUE(file_->ok()) << file_->error();
      ASSERT_TRUE(OpenContainer(container_, file_->path(), kTestPassword));
    } else if (GetParam() == Kind::kExfat) {
      exfat_ = std::make_unique<ExfatTestContainer>();
      ASSERT_TRUE(exfat_->ok()) << exfat_->error();
      ASSERT_TRUE(OpenContainer(container_, exfat_->path(), kTestPassword));
    } else if (GetParam() == Kind::kNtfs || GetParam() == Kind::kExt4) {
      // Made by mkntfs and mke2fs, in a container made by the builder.
      if (GetParam() == Kind::kNtfs)
        library_ = std::make_unique<library_images::NtfsImage>(16 << 20, library_images::Tree{});
      else
        library_ = std::make_unique<library_images::ExtImage>("ext4", std::vector<std::string>{},
                                                              16 << 20, library_images::Tree{});
      ASSERT_TRUE(library_->ok()) << library_->error();
      libraryContainer_ = ScratchPath("vl_container_") + ".tc";
      wxString error;
      ASSERT_TRUE(EncryptImageToContainer(library_->path(), libraryContainer_, kTestPassword,
                                          EncryptOptions(), error))
          << error.utf8_string();
      ASSERT_TRUE(OpenContainer(container_, libraryContainer_, kTestPassword)) << Error();
    } else {
      container_.path = "memory";
      container_.fileSystem = std::make_unique<MemoryFileSystem>(2048);
    }
    // The same tree on either: made through the container's own primitives.
    WriteHost(host_ / "src/docs/one.txt", std::string(10240, 'o'));
    WriteHost(host_ / "src/docs/empty.txt", "");
    WriteHost(host_ / "src/docs/sub/three.bin", PatternBytes(1500000, 3));
    WriteHost(host_ / "src/top.txt", "top");
    fs::create_directories(host_ / "src/docs/nothing");
  }
  void TearDown() override {
    static_cast<void>(CloseContainer(container_));
    fs::remove_all(host_);
    if (!libraryContainer_.empty()) ::unlink(libraryContainer_.c_str());
  }

  TransferOutcome Import(const std::vector<std::string>& paths, const std::string& folder,
                         ReplaceMode mode = ReplaceMode::YesToAll) {
    return ImportHostItems(container_, paths, folder, mode, callbacks_);
  }
  std::string Error() const { return container_.errorText.utf8_string(); }

  fs::path host_;
  std::unique_ptr<FatImageFile> image_;
  std::unique_ptr<TestContainer> file_;
  std::unique_ptr<ExfatTestContainer> exfat_;
  std::unique_ptr<library_images::ImageFile> library_;
  std::string libraryContainer_;
  Container container_;
  TransferCallbacks callbacks_;
};

// A host tree goes in and comes out byte for byte, empty files and folders included, and the
// listing shows it.
TEST_P(AnyFileSystemTest, TreeGoesInAndComesOutTheSame) {
  const TransferOutcome in = Import({(host_ / "src/docs").string(), (host_ / "src/top.txt").string()}, "/");
  EXPECT_EQ(in.failures, 0) << Error();
  std::vector<FolderEntryInfo> entries;
  ASSERT_EQ(ListFolderEntries(container_, "/docs/", entries), FolderRead::kListed);
  std::map<std::string, uint64_t> listed;
  for (const FolderEntryInfo& e : entries) listed[e.name + (e.isFolder ? "/" : "")] = e.size;
  EXPECT_EQ(listed, (std::map<std::string, uint64_t>{{"./", 0},
                                                      {"../", 0},
                                                      {"empty.txt", 0},
                                                      {"nothing/", 0},
                                                      {"one.txt", 10240},
                                                      {"sub/", 0}}));
  ASSERT_TRUE(fs::create_directories(host_ / "out"));
  const TransferOutcome out =
      ExportItems(container_, {{"/docs", true}, {"/top.txt", false}}, (host_ / "out").string(),
                  callbacks_, ReplaceMode::Ask);
  EXPECT_EQ(out.failures, 0) << Error();
  EXPECT_EQ(HostTree(host_ / "out"), HostTree(host_ / "src"));
}

// Single-entry primitives succeed and fail alike, with the same messages.
TEST_P(AnyFileSystemTest, EntryOperationsAndTheirRefusals) {
  ASSERT_EQ(Import({(host_ / "src/docs").string()}, "/").failures, 0) << Error();
  const struct {
    const char* name;
    std::function<bool()> run;
    const char* error;  // null: succeeds
  } steps[] = {
      {"make folder", [&] { return MakeFolder(container_, "/made"); }, nullptr},
      {"make it again", [&] { return MakeFolder(container_, "/made"); },
       "Unable to create folder: file or directory already exists, /made."},
      {"folder in a missing one", [&] { return MakeFolder(container_, "/none/x"); },
       "Unable to create folder: path is not a valid directory, /none/x."},
      {"rename", [&] { return RenameEntry(container_, "/docs/one.txt", "/made/uno.txt"); },
       nullptr},
      {"rename onto a file", [&] {
         return RenameEntry(container_, "/docs/empty.txt", "/made/uno.txt");
       },
       "Unable to rename: file or directory already exists, /docs/empty.txt, /made/uno.txt."},
      {"delete a full folder", [&] { return DeleteEntry(container_, "/docs"); },
       "Unable to delete file: The directory is not empty, /docs."},
      {"delete a file", [&] { return DeleteEntry(container_, "/docs/empty.txt"); }, nullptr},
      {"export a missing file", [&] {
         return ExportFile(container_, "/docs/missing.txt", (host_ / "m.txt").string());
       },
       "Unable to open file: File/Directory not found, /docs/missing.txt."},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    container_.errorText.clear();
    EXPECT_EQ(step.run(), step.error == nullptr);
    if (step.error != nullptr) EXPECT_EQ(Error(), step.error);
  }
  SecureBuffer bytes;
  ASSERT_TRUE(ReadFileForViewer(container_, "/made/uno.txt", &bytes)) << Error();
  EXPECT_EQ(std::string(bytes.data(), bytes.data() + bytes.size()), std::string(10240, 'o'));
  EXPECT_FALSE(HostPathExists((host_ / "m.txt").string()));
}

// Deleting a tree removes everything in it and gives its room back; a replace question answered
// No keeps the container's file as it was.
TEST_P(AnyFileSystemTest, DeleteGivesTheRoomBackAndAKeptFileStays) {
  if (GetParam() == Kind::kNtfs) {
    // NTFS keeps the file records and folder index blocks it grew by; a first round grows them.
    ASSERT_EQ(Import({(host_ / "src/docs").string()}, "/").failures, 0) << Error();
    ASSERT_EQ(DeleteItems(container_, {{"/docs", true}}, callbacks_).failures, 0) << Error();
  }
  const uint64_t freeBefore = FreeBytes(container_);
  ASSERT_EQ(Import({(host_ / "src/docs").string()}, "/").failures, 0) << Error();
  EXPECT_LT(FreeBytes(container_), freeBefore);
  WriteHost(host_ / "other/one.txt", "changed");
  callbacks_.askReplace = [](const ReplaceQuestion&) { return ReplaceAnswer::No; };
  ASSERT_EQ(Import({(host_ / "other/one.txt").string()}, "/docs", ReplaceMode::Ask).failures, 0);
  SecureBuffer bytes;
  ASSERT_TRUE(ReadFileForViewer(container_, "/docs/one.txt", &bytes)) << Error();
  EXPECT_EQ(bytes.size(), 10240u);
  const TransferOutcome gone = DeleteItems(container_, {{"/docs", true}}, callbacks_);
  EXPECT_EQ(gone.failures, 0) << Error();
  EXPECT_FALSE(IsContainerFolder(container_, "/docs"));
  EXPECT_EQ(FreeBytes(container_), freeBefore);
}

// A batch larger than the free room is refused before anything is imported.
TEST_P(AnyFileSystemTest, ABatchThatDoesNotFitIsRefusedWhole) {
  // What the file system holds of its own (ext's lost+found) stays; nothing else appears.
  std::vector<FolderEntryInfo> before;
  ASSERT_EQ(ListFolderEntries(container_, "/", before), FolderRead::kListed);
  const fs::path big = host_ / "big.bin";
  WriteHost(big, "");
  fs::resize_file(big, FreeBytes(container_) + 65536);
  std::string noSpace;
  callbacks_.noSpace = [&](const wxString& m) { noSpace = m.utf8_string(); };
  const TransferOutcome outcome = Import({(host_ / "src/top.txt").string(), big.string()}, "/");
  EXPECT_TRUE(outcome.stopped);
  EXPECT_NE(noSpace.find("There is not enough free space in the container for 2 files"),
            std::string::npos)
      << noSpace;
  std::vector<FolderEntryInfo> entries;
  ASSERT_EQ(ListFolderEntries(container_, "/", entries), FolderRead::kListed);
  EXPECT_EQ(entries.size(), before.size());
}

INSTANTIATE_TEST_SUITE_P(Kinds, AnyFileSystemTest,
                         ::testing::Values(Kind::kFat, Kind::kExfat, Kind::kMemory, Kind::kNtfs,
                                           Kind::kExt4),
                         KindName);

// Two containers open in one process share nothing: a file copied from one into the other
// through the seam and through the host arrives whole, and each keeps only its own files.
TEST(TwoContainersTest, CopyBetweenTwoOpenContainers) {
  FatImageFile first(12, 8192, 4, "FIRST"), second(32, 140000, 1, "SECOND");
  ASSERT_TRUE(first.ok() && second.ok());
  const std::string bytes = PatternBytes(300000, 9);
  ASSERT_TRUE(first.PutFile("/data.bin", bytes));
  TestContainer a(first), b(second);
  ASSERT_TRUE(a.ok() && b.ok());
  Container one, two;
  ASSERT_TRUE(OpenContainer(one, a.path(), kTestPassword));
  ASSERT_TRUE(OpenContainer(two, b.path(), kTestPassword));

  std::unique_ptr<FsFile> source, target;
  ASSERT_TRUE(one.fileSystem->Open("/data.bin", kFsOpenRead, &source).ok());
  ASSERT_TRUE(two.fileSystem
                  ->Open("/copy.bin", kFsOpenWrite | kFsOpenCreate | kFsOpenReplace, &target)
                  .ok());
  std::string piece(65536, '\0');
  for (uint64_t at = 0; at < source->Size();) {
    size_t n = 0;
    ASSERT_TRUE(source->Read(at, piece.data(), piece.size(), &n).ok());
    ASSERT_TRUE(target->Write(at, piece.data(), n).ok());
    at += n;
  }
  ASSERT_TRUE(source->Close().ok());
  ASSERT_TRUE(target->Close().ok());

  const std::string host = ScratchPath("vl_two_") + ".bin";
  ASSERT_TRUE(ExportFile(two, "/copy.bin", host)) << two.errorText.utf8_string();
  EXPECT_TRUE(ReadHostFile(host) == bytes);
  ASSERT_TRUE(ImportFile(one, host, "/back.bin")) << one.errorText.utf8_string();
  ::unlink(host.c_str());
  NodeInfo info;
  EXPECT_TRUE(one.fileSystem->Stat("/back.bin", &info).ok());
  EXPECT_FALSE(two.fileSystem->Stat("/back.bin", &info).ok());
  EXPECT_FALSE(one.fileSystem->Stat("/copy.bin", &info).ok());
  ASSERT_TRUE(CloseContainer(one));
  ASSERT_TRUE(CloseContainer(two));
  // Both reach their files, as written, after a fresh open.
  ASSERT_TRUE(OpenContainer(two, b.path(), kTestPassword));
  SecureBuffer read;
  ASSERT_TRUE(ReadFileForViewer(two, "/copy.bin", &read));
  EXPECT_TRUE(std::string(read.data(), read.data() + read.size()) == bytes);
  ASSERT_TRUE(CloseContainer(two));
}

}  // namespace
