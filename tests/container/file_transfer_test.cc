// SPDX-License-Identifier: GPL-3.0-or-later
#include "container/file_transfer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "fat/mount.h"
#include "tests/container/container_fixture.h"
#include "tests/support/fault_device.h"
#include "tests/support/locked_memory.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/container_fat.h"

namespace {

constexpr uint32_t kClusterBytes = 2048;  // 4 sectors per cluster below

// A FAT16 volume with a small tree, encrypted and opened.
class FileTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = std::make_unique<FatImageFile>(16, 40000, 4, "TRANSFER");
    ASSERT_TRUE(image_->ok()) << image_->error();
    ASSERT_TRUE(image_->MakeFolder("/docs"));
    ASSERT_TRUE(image_->MakeFolder("/docs/old"));
    ASSERT_TRUE(image_->PutFile("/docs/report.txt", "quarterly figures"));
    ASSERT_TRUE(image_->PutFile("/docs/empty.txt", ""));
    ASSERT_TRUE(image_->PutFile("/top.bin", PatternBytes(5000)));
    container_file_ = std::make_unique<TestContainer>(*image_);
    ASSERT_TRUE(container_file_->ok()) << container_file_->error();
    ASSERT_TRUE(OpenContainer(container_, container_file_->path(), kTestPassword))
        << container_.errorText.utf8_string();
    host_dir_ = ScratchPath("vl_transfer_dir_");
    ASSERT_EQ(::mkdir(host_dir_.c_str(), 0700), 0);
  }
  void TearDown() override {
    // Cases that swap in a failing device close it themselves; the rest have nothing pending.
    static_cast<void>(CloseContainer(container_));
    RunTool({"rm", "-rf", host_dir_});
  }

  std::string Error() const { return container_.errorText.utf8_string(); }

  // Closes, decrypts and checks the volume with the FAT tools, then opens again.
  void ExpectCleanVolume() {
    std::string report;
    DecryptedImage plain(container_);
    ASSERT_TRUE(plain.ok());
    EXPECT_TRUE(plain.Clean(&report)) << report;
  }

  std::unique_ptr<FatImageFile> image_;
  std::unique_ptr<TestContainer> container_file_;
  Container container_;
  std::string host_dir_;
};

TEST_F(FileTransferTest, RoundTripsKeepEveryByte) {
  struct Case {
    const char* name;
    size_t size;
  };
  const Case cases[] = {
      {"empty", 0},
      {"one byte", 1},
      {"a cluster exactly", kClusterBytes},
      {"a cluster and a byte", kClusterBytes + 1},
      {"several MiB, not a whole sector", 3 * 1048576 + 700},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = PatternBytes(c.size, ++n);
    HostFile source(bytes);
    const std::string inside = "/docs/file" + std::to_string(n) + ".bin";
    ASSERT_TRUE(ImportFile(container_, source.path(), inside)) << Error();
    const std::string back = host_dir_ + "/back" + std::to_string(n);
    ASSERT_TRUE(ExportFile(container_, inside, back)) << Error();
    EXPECT_TRUE(ReadHostFile(back) == bytes);
    struct stat st;
    ASSERT_EQ(::stat(back.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "exported plaintext is private to the user";
    DecryptedImage plain(container_);
    std::string seen;
    ASSERT_TRUE(plain.Read(inside, &seen));
    EXPECT_TRUE(seen == bytes) << "mtools reads something else";
  }
  ExpectCleanVolume();
}

TEST_F(FileTransferTest, ImportReplacesAnExistingFile) {
  HostFile shorter("new");
  ASSERT_TRUE(ImportFile(container_, shorter.path(), "/top.bin")) << Error();
  FolderSet folders;
  FileMap files;
  ASSERT_EQ(ListFolder(container_, "/", folders, files, true), FolderRead::kListed);
  EXPECT_EQ(files["top.bin"], 3u);
  DecryptedImage plain(container_);
  std::string seen;
  ASSERT_TRUE(plain.Read("/top.bin", &seen));
  EXPECT_EQ(seen, "new");
  std::string report;
  EXPECT_TRUE(plain.Clean(&report)) << report;
}

TEST_F(FileTransferTest, ExportOfAMissingPathCreatesNothing) {
  const std::string target = host_dir_ + "/kept.txt";
  {
    FILE* f = std::fopen(target.c_str(), "w");
    std::fputs("precious", f);
    std::fclose(f);
  }
  EXPECT_FALSE(ExportFile(container_, "/docs/nothing.txt", target));
  EXPECT_EQ(Error(), "Unable to open file: File/Directory not found, /docs/nothing.txt.");
  EXPECT_EQ(ReadHostFile(target), "precious") << "an existing host file must survive";
  EXPECT_FALSE(ExportFile(container_, "/docs/nothing.txt", host_dir_ + "/new.txt"));
  EXPECT_FALSE(HostPathExists(host_dir_ + "/new.txt"));
}

TEST_F(FileTransferTest, ExportOfAnEmptyFileCreatesAnEmptyHostFile) {
  const std::string target = host_dir_ + "/empty.txt";
  ASSERT_TRUE(ExportFile(container_, "/docs/empty.txt", target)) << Error();
  EXPECT_TRUE(HostPathExists(target));
  EXPECT_EQ(ReadHostFile(target), "");
}

TEST_F(FileTransferTest, ViewerGetsTheBytesAndRefusesAnEmptyFile) {
  SecureBuffer bytes;
  EXPECT_FALSE(ReadFileForViewer(container_, "/docs/empty.txt", &bytes));
  EXPECT_EQ(Error(), "File /docs/empty.txt is empty.");
  EXPECT_FALSE(ReadFileForViewer(container_, "/docs/missing.txt", &bytes));
  EXPECT_EQ(Error(), "Unable to open file: File/Directory not found, /docs/missing.txt.");
  EXPECT_EQ(bytes.size(), 0u);

  ASSERT_TRUE(ReadFileForViewer(container_, "/docs/report.txt", &bytes)) << Error();
  // The plaintext lies in locked memory only.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
            "quarterly figures");
  if (LocksObservable()) {
    EXPECT_TRUE(PageLocked(bytes.data()));
  }
}

TEST_F(FileTransferTest, EntryOperationsReportTheEngineError) {
  EXPECT_FALSE(RenameEntry(container_, "/top.bin", "/docs/report.txt"));
  EXPECT_EQ(Error(),
            "Unable to rename: file or directory already exists, /top.bin, /docs/report.txt.");
  EXPECT_FALSE(MakeFolder(container_, "/docs"));
  EXPECT_EQ(Error(), "Unable to create folder: file or directory already exists, /docs.");
  EXPECT_FALSE(DeleteEntry(container_, "/docs"));
  EXPECT_EQ(Error(), "Unable to delete file: The directory is not empty, /docs.");
  HostFile source("x");
  EXPECT_FALSE(ImportFile(container_, source.path(), "/nowhere/x.txt"));
  EXPECT_EQ(Error(), "Unable to create file: path is not a valid directory, /nowhere/x.txt.");
  EXPECT_FALSE(ImportFile(container_, host_dir_ + "/absent", "/x.txt"));
  EXPECT_EQ(Error(), "Error opening file. No such file or directory, " + host_dir_ + "/absent.");
  // A name the volume cannot take has its own message, whichever operation creates it; a colon
  // belongs to the name and says nothing about partitions.
  EXPECT_FALSE(ImportFile(container_, source.path(), "/docs/a:b.txt"));
  EXPECT_EQ(Error(), "Invalid file name: a:b.txt.");
  EXPECT_FALSE(ImportFile(container_, source.path(), "/what?.txt"));
  EXPECT_EQ(Error(), "Invalid file name: what?.txt.");
  EXPECT_FALSE(MakeFolder(container_, "/docs/tab\there"));
  EXPECT_EQ(Error(), "Invalid file name: tab\there.");
  EXPECT_FALSE(RenameEntry(container_, "/top.bin", "/top|bin"));
  EXPECT_EQ(Error(), "Invalid file name: top|bin.");
  EXPECT_FALSE(RenameEntry(container_, "/docs", "/.. "));
  EXPECT_EQ(Error(), "Unable to rename: Invalid path selected, /docs, /.. .");

  ASSERT_TRUE(RenameEntry(container_, "/top.bin", "/docs/old/moved.bin")) << Error();
  ASSERT_TRUE(MakeFolder(container_, "/fresh")) << Error();
  ASSERT_TRUE(DeleteEntry(container_, "/docs/empty.txt")) << Error();
  DecryptedImage plain(container_);
  std::string seen;
  EXPECT_TRUE(plain.Read("/docs/old/moved.bin", &seen));
  EXPECT_TRUE(seen == PatternBytes(5000));
  EXPECT_FALSE(plain.Exists("/top.bin"));
  EXPECT_TRUE(plain.Exists("/fresh"));
  EXPECT_FALSE(plain.Exists("/docs/empty.txt"));
  std::string report;
  EXPECT_TRUE(plain.Clean(&report)) << report;
}

TEST_F(FileTransferTest, ListFolderOnRootSubfolderFileAndNothing) {
  FolderSet folders;
  FileMap files;
  ASSERT_EQ(ListFolder(container_, "/", folders, files, true), FolderRead::kListed);
  EXPECT_EQ(folders, (FolderSet{"docs"})) << "the root has no dot entries";
  EXPECT_EQ(files, (FileMap{{"top.bin", 5000}}));

  ASSERT_EQ(ListFolder(container_, "/docs/", folders, files, true), FolderRead::kListed);
  EXPECT_EQ(folders, (FolderSet{".", "..", "old"}));
  EXPECT_EQ(files, (FileMap{{"empty.txt", 0}, {"report.txt", 17}}));

  ASSERT_EQ(ListFolder(container_, "/docs/", folders, files, false), FolderRead::kListed);
  EXPECT_EQ(files, (FileMap{{"empty.txt", 0}, {"report.txt", 0}})) << "no sizes asked for";

  ASSERT_EQ(ListFolder(container_, "/docs/old/", folders, files, true), FolderRead::kListed);
  EXPECT_EQ(folders, (FolderSet{".", ".."}));
  EXPECT_TRUE(files.empty());

  for (const char* path : {"/top.bin/", "/nothing/"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(ListFolder(container_, path, folders, files, true), FolderRead::kMissing);
    EXPECT_TRUE(folders.empty());
    EXPECT_TRUE(files.empty());
  }
}

TEST_F(FileTransferTest, ListedSizesMatchTheFilesThemselves) {
  // Files written by another tool and by this layer: the size from the listing is the size that
  // an export delivers.
  HostFile grown(PatternBytes(12345));
  ASSERT_TRUE(ImportFile(container_, grown.path(), "/docs/grown.bin")) << Error();
  FolderSet folders;
  FileMap files;
  ASSERT_EQ(ListFolder(container_, "/docs/", folders, files, true), FolderRead::kListed);
  for (const auto& [name, size] : files) {
    SCOPED_TRACE(name);
    const std::string back = host_dir_ + "/" + name;
    ASSERT_TRUE(ExportFile(container_, "/docs/" + name, back)) << Error();
    EXPECT_EQ(ReadHostFile(back).size(), size);
  }
}

// Mend: every host write is checked, and a failed copy leaves nothing behind. A device is
// never a target.
TEST_F(FileTransferTest, ExportReportsAFailedHostWrite) {
  ASSERT_FALSE(ExportFile(container_, "/top.bin", "/dev/full", true));
  EXPECT_EQ(Error(), "Error creating file. File exists, /dev/full.");
  struct stat st;
  EXPECT_EQ(::stat("/dev/full", &st), 0) << "a device given as target is never removed";
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  // The file-size limit fails the writes as a full disk would: in the only piece of a small
  // file, and in a middle piece of a large one (written beside the reading of the next).
  HostFile large(PatternBytes(3 * kTransferBufferSize + 100, 9));
  ASSERT_TRUE(ImportFile(container_, large.path(), "/large.bin")) << Error();
  struct Case {
    const char* path;
    rlim_t limit;
  };
  for (const Case& c : {Case{"/top.bin", 1000}, Case{"/large.bin", kTransferBufferSize * 3 / 2}}) {
    SCOPED_TRACE(c.path);
    const std::string target = host_dir_ + "/limited.bin";
    bool exported;
    {
      FileSizeLimit small(c.limit);
      exported = ExportFile(container_, c.path, target);
    }
    EXPECT_FALSE(exported);
    EXPECT_EQ(Error(), "Error writing file. File too large, " + target + ".");
    EXPECT_FALSE(HostPathExists(target));
    EXPECT_TRUE(std::filesystem::is_empty(host_dir_)) << "no partial copy under another name";
  }
}

// Mend: a failed or short engine write fails the import, and the volume stays consistent.
TEST_F(FileTransferTest, ImportReportsAFullVolume) {
  const uint64_t room = FreeBytes(container_);
  HostFile huge(PatternBytes(room + 4 * kClusterBytes));
  EXPECT_FALSE(ImportFile(container_, huge.path(), "/huge.bin"));
  EXPECT_EQ(Error(), "Unable to write file: Not enough space to add new, /huge.bin.");
  ExpectCleanVolume();
}

TEST_F(FileTransferTest, ImportReportsAFailingDevice) {
  // Mount the same volume again over a device that fails every write from the second on.
  DropFileSystem(container_);
  FaultDevice fault(container_.device.get());
  ASSERT_TRUE(RemountFat(container_, &fault));
  // The failing write comes in the only piece of a small file, and half way through a large
  // one (read a piece ahead on another thread): a healthy import of it counts its writes first.
  const size_t large = 3 * kTransferBufferSize + 100;
  HostFile counted(PatternBytes(large, 5));
  const uint32_t before = fault.writes();
  ASSERT_TRUE(ImportFile(container_, counted.path(), "/counted.bin")) << Error();
  const uint32_t largeWrites = fault.writes() - before;
  ASSERT_GT(largeWrites, 4u);
  struct Case {
    size_t size;
    uint32_t failingWrite;
  };
  for (const Case& c : {Case{200000, 2}, Case{large, largeWrites / 2}}) {
    SCOPED_TRACE(c.size);
    fault.FailWrite(c.failingWrite, true);
    HostFile data(PatternBytes(c.size));
    EXPECT_FALSE(ImportFile(container_, data.path(), "/data.bin"));
    EXPECT_EQ(Error(), "Unable to write file: invalid cluster or directory entry, /data.bin.");
    fault.Heal();
  }
  DropFileSystem(container_);
}

// Mend: changes reach stable storage, and a failed sync is not reported as success.
TEST_F(FileTransferTest, EveryChangeIsSynced) {
  DropFileSystem(container_);
  FaultDevice fault(container_.device.get());
  ASSERT_TRUE(RemountFat(container_, &fault));
  HostFile data("synced");
  struct Step {
    const char* name;
    std::function<bool()> run;
  };
  const Step steps[] = {
      {"import", [&] { return ImportFile(container_, data.path(), "/s.txt"); }},
      {"rename", [&] { return RenameEntry(container_, "/s.txt", "/t.txt"); }},
      {"make folder", [&] { return MakeFolder(container_, "/made"); }},
      {"delete", [&] { return DeleteEntry(container_, "/t.txt"); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    fault.ResetCounters();
    EXPECT_TRUE(step.run()) << Error();
    EXPECT_GE(fault.syncs(), 1u);
  }
  fault.FailSync(true);
  EXPECT_FALSE(ImportFile(container_, data.path(), "/u.txt"));
  EXPECT_EQ(Error(), "Unable to write file: invalid cluster or directory entry, /u.txt.");
  fault.Heal();
  DropFileSystem(container_);
}

// Mend: host files of 4 GiB or more are refused before the container changes.
TEST_F(FileTransferTest, ImportRefusesFourGigabytes) {
  const std::string path = host_dir_ + "/four.bin";
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(::ftruncate(fileno(f), int64_t{1} << 32), 0);
  std::fclose(f);
  EXPECT_FALSE(ImportFile(container_, path, "/top.bin"));
  EXPECT_EQ(Error(),
            "Cannot import " + path + ": files on a FAT volume must be smaller than 4 GB.");
  FolderSet folders;
  FileMap files;
  ASSERT_EQ(ListFolder(container_, "/", folders, files, true), FolderRead::kListed);
  EXPECT_EQ(files["top.bin"], 5000u) << "the container file must be untouched";
}

// Mend: a container name never becomes an unsafe host path.
TEST_F(FileTransferTest, ExportRefusesUnsafeNames) {
  for (const char* path : {"/docs/..", "/docs/.", "/docs/"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(ExportFile(container_, path, host_dir_ + "/x"));
    EXPECT_EQ(Error(), std::string("Unsafe file name in the container: ") + path + ".");
    EXPECT_FALSE(HostPathExists(host_dir_ + "/x"));
  }
}

}  // namespace
