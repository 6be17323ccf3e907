// SPDX-License-Identifier: GPL-3.0-or-later
// The mount runner on a thread of its own beside a front end that uses the same engine: reads
// and writes through the folder, the one-writer lock, stopping while the front end holds it,
// writes made after their answer, reads answered from pieces read ahead, and a device that fails
// them. The volume is refereed by fsck.fat and mtools afterwards.
#include "mount/folder_mount.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "container/file_transfer.h"
#include "container/folder_listing.h"
#include "fat/file_handle.h"
#include "fat/mount.h"
#include "tests/container/container_fixture.h"
#include "tests/mount/mount_support.h"
#include "tests/support/fault_device.h"
#include "tests/support/container_fat.h"

namespace {

// errno after a call that must fail; 0 when it worked.
int ErrnoAfter(int result) { return result < 0 ? errno : 0; }

// What a read returned: its bytes, or the errno it failed with.
struct ReadResult {
  int error = 0;
  std::string bytes;
};

// Reads through a handle opened with O_DIRECT, so that every call reaches the mount as one
// request (or a few, where the kernel splits it) whatever the page cache holds.
ReadResult ReadAt(int fd, off_t offset, size_t size) {
  void* memory = nullptr;
  if (posix_memalign(&memory, 4096, size + 4096) != 0) return {ENOMEM, {}};
  const ssize_t n = ::pread(fd, memory, size, offset);
  ReadResult result;
  if (n < 0) {
    result.error = errno;
  } else {
    result.bytes.assign(static_cast<const char*>(memory), size_t(n));
  }
  std::free(memory);
  return result;
}

// The bytes `expected` holds at `offset`, as a read of `size` there must return them.
std::string Slice(const std::string& expected, off_t offset, size_t size) {
  return size_t(offset) >= expected.size() ? std::string() : expected.substr(size_t(offset), size);
}

// Passes transfers on, but fails reads that meet a sector beginning with kFailingMark while it
// is armed: the next `failures` of them, or every one (-1). The failing sector and those after
// it come back scribbled over, so bytes taken from a failed read show.
class MarkedFailureDevice : public SectorDevice {
 public:
  static constexpr char kFailingMark[] = "<<this sector fails to read>>";
  explicit MarkedFailureDevice(SectorDevice* inner) : inner_(inner) {}
  void Arm(int failures) { failures_ = failures; }
  int failuresLeft() const { return failures_; }

  int Read(uint64_t sector, uint64_t count, uint8_t* buffer) override {
    if (const int result = ReadSectors(inner_, sector, count, buffer); result != 0) return result;
    for (uint32_t i = 0; i < count && failures_ != 0; ++i) {
      uint8_t* at = buffer + size_t(i) * kSectorSize;
      if (std::memcmp(at, kFailingMark, sizeof kFailingMark - 1) != 0) continue;
      if (failures_ > 0) --failures_;
      std::memset(at, 0xEE, size_t(count - i) * kSectorSize);
      return -EIO;
    }
    return 0;
  }
  int Write(uint64_t sector, uint64_t count, const uint8_t* buffer) override {
    return WriteSectors(inner_, sector, count, buffer);
  }
  int Sync() override { return SyncSectors(inner_); }

 private:
  SectorDevice* inner_;
  int failures_ = 0;
};

class FolderMountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!FuseAvailable()) GTEST_SKIP() << "no /dev/fuse or fusermount3: mount is not tested";
    image_ = std::make_unique<FatImageFile>(16, 40000, 4, "MOUNTED");
    ASSERT_TRUE(image_->ok()) << image_->error();
    ASSERT_TRUE(image_->MakeFolder("/docs"));
    ASSERT_TRUE(image_->PutFile("/docs/report.txt", "quarterly figures"));
    ASSERT_TRUE(image_->PutFile("/ledger.bin", PatternBytes(100000)));
    container_file_ = std::make_unique<TestContainer>(*image_);
    ASSERT_TRUE(container_file_->ok()) << container_file_->error();
    ASSERT_TRUE(OpenContainer(container_, container_file_->path(), kTestPassword))
        << container_.errorText.utf8_string();
    folder_ = ScratchPath("vl_mount_dir_");
    ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0);
  }
  void TearDown() override {
    mount_.reset();
    static_cast<void>(CloseContainer(container_));
    if (!folder_.empty()) ::rmdir(folder_.c_str());
  }

  void MountHere() {
    std::string error;
    mount_ = FolderMount::Mount(container_, folder_, "vaultlens-test", &error);
    ASSERT_TRUE(mount_) << error;
    mount_->StartThread();
  }

  std::unique_ptr<FatImageFile> image_;
  std::unique_ptr<TestContainer> container_file_;
  Container container_;
  std::string folder_;
  std::unique_ptr<FolderMount> mount_;
};

TEST_F(FolderMountTest, ServesReadsAndWritesAndLeavesACleanVolume) {
  MountHere();
  ASSERT_TRUE(IsMountPoint(folder_));
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(folder_ + "/docs/report.txt", &bytes));
  EXPECT_EQ(bytes, "quarterly figures");
  const std::string written(70000, 'w');
  ASSERT_TRUE(WriteWholeFile(folder_ + "/docs/new file.bin", written));
  ASSERT_TRUE(WriteWholeFile(folder_ + "/docs/report.txt", "revised"));

  // The front end sees the mount's changes through the same engine, under the lock.
  {
    EngineGuard hold(mount_->lock());
    std::vector<FolderEntryInfo> entries;
    ASSERT_EQ(ListFolderEntries(container_, "/docs/", entries), FolderRead::kListed);
    bool found = false;
    for (const FolderEntryInfo& entry : entries) found |= entry.name == "new file.bin";
    EXPECT_TRUE(found);
  }
  EXPECT_TRUE(mount_->Stop());
  mount_.reset();
  EXPECT_FALSE(IsMountPoint(folder_));

  DecryptedImage plain(container_);
  ASSERT_TRUE(plain.ok());
  std::string report;
  EXPECT_TRUE(plain.Clean(&report)) << report;
  ASSERT_TRUE(plain.Read("/docs/report.txt", &bytes));
  EXPECT_EQ(bytes, "revised");
  ASSERT_TRUE(plain.Read("/docs/new file.bin", &bytes));
  EXPECT_EQ(bytes, written);
}

// A front end that holds the lock can still stop the mount: an operation waiting for the lock
// (or arriving after the stop) fails instead of blocking the stop, and the file held open
// through the folder is committed by the stop.
TEST_F(FolderMountTest, StopsWhileTheFrontEndHoldsTheLock) {
  MountHere();
  const int fd = ::open((folder_ + "/held.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "kept", 4), 4);
  int statErrno = 0;
  {
    EngineGuard hold(mount_->lock());
    EXPECT_EQ(mount_->openFiles(), 1);
    std::thread other([&] {
      struct stat st;
      statErrno = ::stat((folder_ + "/never looked up").c_str(), &st) == 0 ? 0 : errno;
    });
    EXPECT_TRUE(mount_->Stop());
    mount_.reset();
    other.join();
  }
  EXPECT_NE(statErrno, 0);  // EIO, ENOTCONN, or ENOENT in the plain folder after the unmount
  ::close(fd);              // the connection is gone; nothing more can arrive
  EXPECT_FALSE(IsMountPoint(folder_));

  DecryptedImage plain(container_);
  ASSERT_TRUE(plain.ok());
  std::string bytes, report;
  EXPECT_TRUE(plain.Clean(&report)) << report;
  ASSERT_TRUE(plain.Read("/held.txt", &bytes));
  EXPECT_EQ(bytes, "kept");
}

// Writes answered before the engine has made them: reads through the same and another handle,
// the size, a front-end workflow and a stop right after the last write all find every byte.
TEST_F(FolderMountTest, EveryAnsweredWriteIsSeenAndKept) {
  MountHere();
  const std::string path = folder_ + "/answered.bin";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  std::string expected;
  constexpr size_t kMiB = 1 << 20;
  for (int i = 0; i < 3; ++i) {
    const std::string piece = PatternBytes(kMiB - 1000 + 777 * i, i + 1);
    ASSERT_EQ(::write(fd, piece.data(), piece.size()), ssize_t(piece.size()));
    expected += piece;
    std::string seen(piece.size(), '\0');
    ASSERT_EQ(::pread(fd, seen.data(), seen.size(), off_t(expected.size() - piece.size())),
              ssize_t(piece.size()));
    EXPECT_TRUE(seen == piece) << "same handle, piece " << i;
    seen.assign(expected.size(), '\0');
    ASSERT_EQ(::pread(other, seen.data(), seen.size(), 0), ssize_t(expected.size()));
    EXPECT_TRUE(seen == expected) << "other handle, piece " << i;
  }
  struct stat st;
  ASSERT_EQ(::fstat(other, &st), 0);
  EXPECT_EQ(st.st_size, off_t(expected.size()));
  const std::string last = PatternBytes(kMiB, 9);
  ASSERT_EQ(::write(fd, last.data(), last.size()), ssize_t(last.size()));
  expected += last;
  {
    // The front end's workflow waits for the write and sees the file's new size.
    EngineGuard hold(mount_->lock());
    std::vector<FolderEntryInfo> entries;
    ASSERT_EQ(ListFolderEntries(container_, "/", entries), FolderRead::kListed);
  }
  // Stopping with both handles open commits every answered byte.
  EXPECT_TRUE(mount_->Stop());
  mount_.reset();
  ::close(fd);
  ::close(other);

  DecryptedImage plain(container_);
  ASSERT_TRUE(plain.ok());
  std::string bytes, report;
  EXPECT_TRUE(plain.Clean(&report)) << report;
  ASSERT_TRUE(plain.Read("/answered.bin", &bytes));
  EXPECT_TRUE(bytes == expected) << bytes.size() << " bytes of " << expected.size();
}

// A write the device fails after the program was told it is written: the handle reports the
// failure at its next write, fsync and close (never a successful close), and the file keeps its
// old bytes. Handles opened afterwards work, and the other files and the volume stay sound.
TEST_F(FolderMountTest, AFailedAnsweredWriteIsReportedAndTheFileKeepsItsBytes) {
  const std::string piece = PatternBytes(200000, 3);
  struct Case {
    const char* name;
    std::function<int(int fd)> next;  // the call after the failing write; its result
  };
  const Case cases[] = {
      {"close", [](int fd) { return ::close(fd); }},
      {"fsync", [](int fd) { return ::fsync(fd); }},
      {"write", [&](int fd) { return int(::write(fd, piece.data(), piece.size())); }},
  };
  // The same volume mounted over a device that can be told to fail.
  DropFileSystem(container_);
  FaultDevice fault(container_.device.get());
  ASSERT_TRUE(RemountFat(container_, &fault));
  MountHere();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = ::open((folder_ + "/ledger.bin").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // A first write starts the file's change (a copy of its bytes) while the device works.
    ASSERT_EQ(::pwrite(fd, "L", 1, 0), 1);
    {
      EngineGuard hold(mount_->lock());  // waits until that write is made
      fault.FailWrite(1, true);
    }
    EXPECT_EQ(::pwrite(fd, piece.data(), piece.size(), 4096), ssize_t(piece.size()));
    EXPECT_EQ(ErrnoAfter(c.next(fd)), EIO);
    if (std::string(c.name) != "close") {
      EXPECT_EQ(ErrnoAfter(::fsync(fd)), EIO) << "told again";
      EXPECT_EQ(ErrnoAfter(::close(fd)), EIO);
    }
    {
      EngineGuard hold(mount_->lock());
      fault.Heal();
    }
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(folder_ + "/ledger.bin", &bytes));
    EXPECT_TRUE(bytes == PatternBytes(100000)) << "the old bytes";
  }
  ASSERT_TRUE(WriteWholeFile(folder_ + "/ledger.bin", "settled"));
  EXPECT_TRUE(mount_->Stop());
  mount_.reset();
  DropFileSystem(container_);
  ASSERT_TRUE(RemountFat(container_, container_.device.get()));

  DecryptedImage plain(container_);
  ASSERT_TRUE(plain.ok());
  std::string bytes, report;
  EXPECT_TRUE(plain.Clean(&report)) << report;
  ASSERT_TRUE(plain.Read("/ledger.bin", &bytes));
  EXPECT_EQ(bytes, "settled");
  ASSERT_TRUE(plain.Read("/docs/report.txt", &bytes));
  EXPECT_EQ(bytes, "quarterly figures");
}

// Reads in order are answered from pieces read ahead of them (a MiB each), others the normal
// way: every read returns exactly the file's bytes, across pieces, requests that straddle two
// pieces, a jump back and the end of the file.
TEST_F(FolderMountTest, ReadsReturnTheFilesBytesAcrossPiecesAndTheEnd) {
  MountHere();
  const std::string path = folder_ + "/long.bin";
  const std::string expected = PatternBytes((3 << 20) + 12345, 21);
  ASSERT_TRUE(WriteWholeFile(path, expected));
  struct Case {
    const char* name;
    std::vector<std::pair<off_t, size_t>> reads;  // offset and size, in turn
  };
  // Reads of `size` from `from` on until one passes the end.
  auto inOrder = [&](off_t from, size_t size) {
    std::vector<std::pair<off_t, size_t>> reads;
    for (off_t at = from; at <= off_t(expected.size()); at += off_t(size)) reads.push_back({at, size});
    return reads;
  };
  std::vector<std::pair<off_t, size_t>> twice = inOrder(0, 1 << 18);
  twice.resize(6);
  for (const auto& read : inOrder(0, 1 << 18)) twice.push_back(read);
  const Case cases[] = {
      {"256 KiB in order", inOrder(0, 1 << 18)},
      {"100000 bytes in order", inOrder(0, 100000)},
      {"64 KiB in order from an odd offset", inOrder(777, 1 << 16)},
      {"a MiB and a sector in order", inOrder(0, (1 << 20) + 512)},
      {"back to the start half-way", twice},
      {"around the end", {{off_t(expected.size()) - 5000, 4096}, {off_t(expected.size()) - 904, 4096},
                          {off_t(expected.size()) + 3192, 4096}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (const auto& [offset, size] : c.reads) {
      const ReadResult got = ReadAt(fd, offset, size);
      ASSERT_EQ(got.error, 0) << "at " << offset;
      ASSERT_TRUE(got.bytes == Slice(expected, offset, size))
          << "at " << offset << ": " << got.bytes.size() << " bytes";
    }
    ::close(fd);
  }
}

// A change between two reads in order, made while the piece after the first read is held,
// shows in the second read and all later ones: through another handle, through the reading
// handle, by path, and by the front end through the shared engine.
TEST_F(FolderMountTest, AChangeBetweenReadsInOrderShowsInTheNextRead) {
  MountHere();
  const std::string path = folder_ + "/changing.bin";
  struct Case {
    const char* name;
    // Makes the change on the file the handles `reader` and `other` have open, and makes it in
    // `expected` too.
    std::function<void(int reader, int other, std::string* expected)> change;
  };
  auto overwrite = [](std::string* expected, size_t at, const std::string& bytes) {
    expected->replace(at, bytes.size(), bytes);
  };
  const Case cases[] = {
      {"a write through another handle",
       [&](int, int other, std::string* expected) {
         ASSERT_EQ(::pwrite(other, "changed", 7, 300000), 7);
         overwrite(expected, 300000, "changed");
       }},
      {"a write through the reading handle",
       [&](int reader, int, std::string* expected) {
         const std::string bytes(4096, 'r');
         ASSERT_EQ(::pwrite(reader, bytes.data(), bytes.size(), 8192 * 90), 4096);
         overwrite(expected, 8192 * 90, bytes);
       }},
      {"a truncation through another handle",
       [&](int, int other, std::string* expected) {
         ASSERT_EQ(::ftruncate(other, 400000), 0);
         expected->resize(400000);
       }},
      {"a truncation by path, then a write past the new end",
       [&](int, int other, std::string* expected) {
         ASSERT_EQ(::truncate(path.c_str(), 270000), 0);
         ASSERT_EQ(::pwrite(other, "tail", 4, 600000), 4);
         expected->resize(270000);
         expected->resize(600000, '\0');
         *expected += "tail";
       }},
      {"a write in place by the front end",
       [&](int, int, std::string* expected) {
         EngineGuard hold(mount_->lock());
         std::unique_ptr<FsFile> file;
         ASSERT_TRUE(container_.fileSystem
                         ->Open("/changing.bin", kFsOpenRead | kFsOpenWrite, &file)
                         .ok());
         ASSERT_TRUE(file->Write(500000, "front", 5).ok());
         ASSERT_TRUE(file->Close().ok());
         overwrite(expected, 500000, "front");
       }},
  };
  constexpr size_t kStep = 1 << 18;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string expected = PatternBytes((2 << 20) + 999, 5);
    ASSERT_TRUE(WriteWholeFile(path, expected));
    const int reader = ::open(path.c_str(), O_RDWR | O_DIRECT | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const int other = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ReadResult got = ReadAt(reader, 0, kStep);
    ASSERT_TRUE(got.error == 0 && got.bytes == Slice(expected, 0, kStep));
    c.change(reader, other, &expected);
    for (off_t at = off_t(kStep); at <= off_t(expected.size()); at += off_t(kStep)) {
      got = ReadAt(reader, at, kStep);
      ASSERT_EQ(got.error, 0) << "at " << at;
      ASSERT_TRUE(got.bytes == Slice(expected, at, kStep))
          << "at " << at << ": " << got.bytes.size() << " bytes";
    }
    ::close(other);
    ::close(reader);
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(path, &bytes));
    EXPECT_TRUE(bytes == expected) << "read afresh";
  }
  EXPECT_TRUE(mount_->Stop());
  mount_.reset();
  DecryptedImage plain(container_);
  ASSERT_TRUE(plain.ok());
  std::string report;
  EXPECT_TRUE(plain.Clean(&report)) << report;
}

// With long entry and attribute timeouts the kernel answers stat from what it was told; a
// change the front end makes through the container while mounted is told to it when the
// change's hold of the engine ends, so a stat right after sees it: a rename, a deletion, a file
// rewritten with another size.
TEST_F(FolderMountTest, AFrontEndChangeIsSeenByTheNextStatThroughTheMount) {
  MountHere();
  auto statSize = [&](const std::string& path) -> long long {
    struct stat st;
    return ::stat((folder_ + path).c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -errno;
  };
  struct Case {
    const char* name;
    std::function<void()> change;
    std::vector<std::pair<std::string, long long>> after;  // path, size or -errno
  } cases[] = {
      {"a rename",
       [&] { ASSERT_TRUE(RenameEntry(container_, "/docs/report.txt", "/docs/kept.txt")); },
       {{"/docs/report.txt", -ENOENT}, {"/docs/kept.txt", 17}}},
      {"a deletion",
       [&] { ASSERT_TRUE(DeleteEntry(container_, "/ledger.bin")); },
       {{"/ledger.bin", -ENOENT}}},
      {"a rewrite with another size",
       [&] {
         EngineGuard hold(mount_->lock());
         std::unique_ptr<FsFile> file;
         ASSERT_TRUE(
             container_.fileSystem->Open("/docs/kept.txt", kFsOpenWrite | kFsOpenTruncate, &file)
                 .ok());
         ASSERT_TRUE(file->Write(0, "longer than it was", 18).ok());
         ASSERT_TRUE(file->Close().ok());
       },
       {{"/docs/kept.txt", 18}}},
  };
  EXPECT_EQ(statSize("/docs/report.txt"), 17);
  EXPECT_EQ(statSize("/ledger.bin"), 100000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [path, size] : c.after)
      static_cast<void>(statSize(path));  // the kernel holds them
    c.change();
    for (const auto& [path, size] : c.after) EXPECT_EQ(statSize(path), size) << path;
  }
  EXPECT_TRUE(mount_->Stop());
}

// The device fails while a piece is read ahead: the piece is dropped, and the read that needs
// its bytes reads them itself, getting them when the device works again and EIO while it still
// fails, never bytes of the failed read.
TEST_F(FolderMountTest, AReadAheadTheDeviceFailsNeverYieldsWrongBytes) {
  DropFileSystem(container_);
  MarkedFailureDevice device(container_.device.get());
  ASSERT_TRUE(RemountFat(container_, &device));
  MountHere();
  constexpr size_t kStep = 1 << 18;
  constexpr off_t kMarked = 600 * 1024;  // in the third read, and in the piece after the first
  struct Case {
    const char* name;
    int failures;       // of reads that meet the marked sector
    int failingReads;   // the reads (in kStep, counted from 0) that must fail with EIO
  };
  const Case cases[] = {{"failing once", 1, -1}, {"failing throughout", -1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string expected = PatternBytes((2 << 20) + 4321, 8);
    expected.replace(kMarked, sizeof MarkedFailureDevice::kFailingMark - 1,
                     MarkedFailureDevice::kFailingMark);
    const std::string path = folder_ + "/marked " + c.name;
    ASSERT_TRUE(WriteWholeFile(path, expected));
    {
      EngineGuard hold(mount_->lock());
      device.Arm(c.failures);
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int k = 0; off_t(k * kStep) <= off_t(expected.size()); ++k) {
      const off_t at = off_t(k * kStep);
      const ReadResult got = ReadAt(fd, at, kStep);
      if (k == c.failingReads) {
        EXPECT_EQ(got.error, EIO) << "at " << at;
      } else {
        ASSERT_EQ(got.error, 0) << "at " << at;
        ASSERT_TRUE(got.bytes == Slice(expected, at, kStep)) << "at " << at;
      }
      if (k == 1 && c.failures > 0) {
        EngineGuard hold(mount_->lock());
        EXPECT_EQ(device.failuresLeft(), 0) << "the piece read ahead met the failure";
      }
    }
    ::close(fd);
    EngineGuard hold(mount_->lock());
    device.Arm(0);
  }
  EXPECT_TRUE(mount_->Stop());
  mount_.reset();
  DropFileSystem(container_);
  ASSERT_TRUE(RemountFat(container_, container_.device.get()));
}

TEST_F(FolderMountTest, MountingOnAMissingFolderGivesTheSystemsText) {
  std::string error;
  EXPECT_FALSE(FolderMount::Mount(container_, folder_ + "/missing", "vaultlens-test", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(IsMountPoint(folder_ + "/missing"));
}

// Renames through the folder, the device gone at each of their writes, on each FAT type: the
// save pattern of editors and databases (write "doc.tmp", rename it over "doc"), the same from
// another folder, and a change of letter case only. Read back by mtools after the next open
// (which mends what a cut-short rename left): "doc" holds its old bytes or its new ones, the new
// ones are never lost, no other file changed, and fsck.fat finds no chain with two owners.
class MountRenameKillTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (!FuseAvailable()) GTEST_SKIP() << "no /dev/fuse or fusermount3: mount is not tested";
    const int bits = GetParam();
    image_ = std::make_unique<FatImageFile>(bits,
                                            bits == 32   ? 70000
                                            : bits == 16 ? 9000
                                                         : 3000,
                                            1, "RENAMES");
    ASSERT_TRUE(image_->ok()) << image_->error();
    ASSERT_TRUE(image_->MakeFolder("/sub"));
    for (const auto& [path, bytes] : Before()) ASSERT_TRUE(image_->PutFile(path, bytes));
    container_file_ = std::make_unique<TestContainer>(*image_);
    ASSERT_TRUE(container_file_->ok()) << container_file_->error();
    pristine_ = LoadImage(container_file_->path());
    folder_ = ScratchPath("vl_mount_dir_");
    ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0);
  }
  void TearDown() override {
    if (!folder_.empty()) ::rmdir(folder_.c_str());
  }

  static std::map<std::string, std::string> Before() {
    return {{"/doc", PatternBytes(2600, 61)},
            {"/doc.tmp", PatternBytes(4100, 62)},
            {"/sub/new.bin", PatternBytes(900, 63)},
            {"/sub/keep.txt", PatternBytes(1700, 64)}};
  }

  // The files of the container as mtools reads them after an open for changes, and the notice
  // of that open.
  bool ReadBack(std::map<std::string, std::string>* files, std::string* notice, std::string* fsck) {
    Container container;
    if (!OpenContainer(container, container_file_->path(), kTestPassword)) return false;
    *notice = container.notice.utf8_string();
    DecryptedImage plain(container);
    *fsck = RunTool({"fsck.fat", "-n", plain.path()}).output;
    ToolResult listing = RunTool({"mdir", "-b", "-/", "-a", "-i", plain.path(), "::/"}, false);
    std::istringstream lines(listing.output);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.rfind("::/", 0) != 0 || line.ends_with("/")) continue;
      std::string bytes;
      if (!plain.Read(line.substr(2), &bytes)) return false;
      (*files)[line.substr(2)] = bytes;
    }
    return listing.status == 0;
  }

  std::unique_ptr<FatImageFile> image_;
  std::unique_ptr<TestContainer> container_file_;
  std::vector<uint8_t> pristine_;
  std::string folder_;
};

TEST_P(MountRenameKillTest, TheTargetHoldsOldOrNewBytesAtEveryWrite) {
  struct Case {
    const char* name;
    const char* from;
    const char* to;
  } cases[] = {
      {"rename over", "/doc.tmp", "/doc"},
      {"rename over from another folder", "/sub/new.bin", "/doc"},
      {"case only", "/doc.tmp", "/Doc.TMP"},
  };
  for (const Case& c : cases) {
    const std::map<std::string, std::string> before = Before();
    std::map<std::string, std::string> after = before;
    after.erase(c.to);
    after[c.to] = before.at(c.from);
    after.erase(c.from);
    int kills = 0, missing = 0, repaired = 0;
    for (uint32_t k = 1;; ++k) {
      SCOPED_TRACE(std::string(c.name) + ", device gone at write " + std::to_string(k));
      ASSERT_LT(k, 40u);
      ASSERT_TRUE(StoreImage(container_file_->path(), pristine_));
      bool fired;
      int renamed;
      {
        Container container;
        ASSERT_TRUE(OpenContainer(container, container_file_->path(), kTestPassword));
        DropFileSystem(container);
        FaultDevice fault(container.device.get());
        ASSERT_TRUE(RemountFat(container, &fault));
        std::string error;
        auto mount = FolderMount::Mount(container, folder_, "vaultlens-test", &error);
        ASSERT_TRUE(mount) << error;
        mount->StartThread();
        {
          EngineGuard hold(mount->lock());
          fault.ResetCounters();
          fault.FailWrite(k, true);
        }
        renamed = ErrnoAfter(::rename((folder_ + c.from).c_str(), (folder_ + c.to).c_str()));
        {
          EngineGuard hold(mount->lock());
          fired = fault.writes() >= k;
        }
        mount->Stop();
        mount.reset();
        // The crash: what reached the file stays, nothing more is written.
        DropFileSystem(container);
      }
      std::map<std::string, std::string> files;
      std::string notice, fsck;
      ASSERT_TRUE(ReadBack(&files, &notice, &fsck));
      if (!fired) {
        EXPECT_EQ(renamed, 0);
        EXPECT_EQ(files, after);
        EXPECT_TRUE(notice.empty()) << notice;
        break;
      }
      ++kills;
      repaired += !notice.empty();
      for (const auto& [path, bytes] : files) {
        const bool fine = (before.count(path) && before.at(path) == bytes) ||
                          (after.count(path) && after.at(path) == bytes);
        EXPECT_TRUE(fine) << path << " holds " << bytes.size() << " bytes, neither old nor new";
      }
      // The target name is there (but for a case-only rename, where the old name may be), the
      // new bytes are under one of the two names, the untouched file is whole.
      const bool targetKept =
          files.count(c.to) != 0 || (c.to != std::string("/doc") && files.count(c.from) != 0);
      const bool newKept =
          (files.count(c.to) && files.at(c.to) == before.at(c.from)) || files.count(c.from) != 0;
      const bool named = targetKept && newKept && files.count("/sub/keep.txt") == 1;
      EXPECT_TRUE(named) << "a name is missing";
      missing += !named;
      EXPECT_EQ(fsck.find("share"), std::string::npos) << fsck;
      EXPECT_EQ(fsck.find("free cluster"), std::string::npos) << fsck;
    }
    std::printf(
        "[ figures  ] FAT%d mount %-32s kills at each of %d writes: %d names missing, "
        "%d second names removed by the next open\n",
        GetParam(), c.name, kills, missing, repaired);
    EXPECT_GT(kills, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(AllFatTypes, MountRenameKillTest, ::testing::Values(12, 16, 32));

}  // namespace
