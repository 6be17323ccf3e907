// SPDX-License-Identifier: GPL-3.0-or-later
// "vaultlens-cli mount" end to end: a container made from an mtools tree is mounted through FUSE,
// compared with the tree, changed with ordinary file calls and commands, unmounted, decrypted,
// and refereed by fsck.fat and mtools. Skipped where FUSE is missing.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"
#include "tests/support/fat_images.h"
#include "tests/support/test_bytes.h"

namespace {

bool FuseAvailable() {
  if (::access("/dev/fuse", R_OK | W_OK) != 0) return false;
  for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"})
    if (::access((std::string(dir) + "/fusermount3").c_str(), X_OK) == 0) return true;
  return false;
}

// A few bytes that differ with the seed.
std::string Pattern(size_t length, int seed) {
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 131 + seed * 17) >> 3);
  return bytes;
}

// errno of a call that must fail, 0 when it worked.
int ErrnoOf(int result) { return result < 0 ? errno : 0; }

class CliMountTest : public CliScratchTest {
 protected:
  void SetUp() override {
    if (!FuseAvailable()) GTEST_SKIP() << "no /dev/fuse or fusermount3: mount is not tested";
    CliScratchTest::SetUp();
    container_ = dir_ + "/c.tc";
    mount_ = dir_ + "/mnt";
    expected_ = dir_ + "/expected";
    ASSERT_EQ(::mkdir(mount_.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(expected_.c_str(), 0700), 0);
  }
  void TearDown() override {
    if (mounted_) {
      CliRun r = RunCli({"unmount", mount_});
      if (r.status != 0) RunTool({"fusermount3", "-u", "-z", mount_});
    }
    if (!dir_.empty()) CliScratchTest::TearDown();
  }

  // Makes the container from a FAT image of `bits` bits whose tree mtools writes; the same tree
  // goes into the expected folder.
  void MakeContainer(int bits, uint32_t sectors, uint32_t sectorsPerCluster) {
    FatImageFile image(bits, sectors, sectorsPerCluster, "MOUNTED");
    ASSERT_TRUE(image.ok()) << image.error();
    auto folder = [&](const std::string& path) {
      ASSERT_TRUE(image.MakeFolder(path));
      ASSERT_EQ(::mkdir((expected_ + path).c_str(), 0700), 0);
    };
    auto file = [&](const std::string& path, const std::string& bytes) {
      ASSERT_TRUE(image.PutFile(path, bytes));
      Spit(expected_ + path, bytes);
    };
    folder("/docs");
    folder("/docs/ébène noire");
    file("/docs/ébène noire/leaf.txt", "bottom\n");
    file("/README.TXT", Pattern(1234, 1));
    file("/notes.txt", Pattern(700, 2));
    file("/A fairly long file name with spaces.text", Pattern(5000, 3));
    file("/日本語のファイル名.txt", Pattern(777, 4));
    file("/empty.dat", "");
    file("/big.bin", Pattern(300001, 5));
    CliRun r = RunCli(With("encrypt", {"--format", "tc-lrw", image.path(), container_}));
    ASSERT_EQ(r.status, 0) << Describe(r);
  }

  // Mounts; the mount is up when the command returns 0.
  CliRun Mount(std::vector<std::string> extra = {}) {
    std::vector<std::string> rest = std::move(extra);
    rest.push_back(container_);
    rest.push_back(mount_);
    CliRun r = RunCli(With("mount", rest));
    mounted_ = r.status == 0;
    return r;
  }
  void Unmount() {
    CliRun r = RunCli({"unmount", mount_});
    ASSERT_EQ(r.status, 0) << Describe(r);
    mounted_ = false;
  }
  static void ExpectSameTree(const std::string& a, const std::string& b) {
    ToolResult diff = RunTool({"diff", "-r", a, b});
    EXPECT_EQ(diff.status, 0) << diff.output;
  }
  // Decrypts the container after the unmount: fsck.fat finds nothing to mend and mtools reads
  // the expected tree.
  void ExpectToolsAgree() {
    const std::string image = dir_ + "/plain.img";
    CliRun r = RunCli(With("decrypt", {container_, image}));
    ASSERT_EQ(r.status, 0) << Describe(r);
    ToolResult fsck = RunTool({"fsck.fat", "-n", image});
    EXPECT_EQ(fsck.status, 0) << fsck.output;
    const std::string copy = dir_ + "/copied";
    ASSERT_EQ(::mkdir(copy.c_str(), 0700), 0);
    ToolResult mcopy = RunTool({"mcopy", "-s", "-n", "-i", image, "::/*", copy});
    ASSERT_EQ(mcopy.status, 0) << mcopy.output;
    ExpectSameTree(expected_, copy);
  }

  std::string container_, mount_, expected_;
  bool mounted_ = false;
};

TEST_F(CliMountTest, ShowsTheTreeTakesChangesAndToolsReadTheResult) {
  MakeContainer(16, 65536, 4);
  CliRun r = Mount();
  ASSERT_EQ(r.status, 0) << Describe(r);
  ExpectSameTree(expected_, mount_);
  struct stat st;
  ASSERT_EQ(::stat((mount_ + "/big.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode, S_IFREG | 0600);
  EXPECT_EQ(st.st_uid, ::getuid());
  ASSERT_EQ(::stat((mount_ + "/docs").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode, S_IFDIR | 0700);

  // The same changes go to the mount and to the expected tree, through the same calls.
  const std::string host = dir_ + "/host";
  ASSERT_EQ(::mkdir(host.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((host + "/sub").c_str(), 0700), 0);
  Spit(host + "/sub/large.bin", Pattern(2 * 1048576 + 77, 6));
  Spit(host + "/sub/small.txt", "small\n");
  auto change = [&](const std::string& root) {
    SCOPED_TRACE(root);
    ASSERT_EQ(RunTool({"cp", "-r", host, root + "/copied in"}).status, 0);
    ASSERT_EQ(RunTool({"mv", root + "/copied in/sub/large.bin", root + "/docs/moved.bin"}).status,
              0);
    ASSERT_EQ(RunTool({"rm", "-r", root + "/docs/ébène noire"}).status, 0);
    ASSERT_EQ(::mkdir((root + "/new folder").c_str(), 0700), 0);
    // In place: bytes in the middle of a file, across cluster ends, and past its end.
    int fd = ::open((root + "/big.bin").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const std::string middle = Pattern(10000, 7);
    EXPECT_EQ(::pwrite(fd, middle.data(), middle.size(), 4000), 10000);
    EXPECT_EQ(::pwrite(fd, "end", 3, 400000), 3);  // the gap reads as zeros
    EXPECT_EQ(::close(fd), 0);
    EXPECT_EQ(::truncate((root + "/docs/moved.bin").c_str(), 70000), 0);
    EXPECT_EQ(::truncate((root + "/notes.txt").c_str(), 9000), 0);
    // Appends from two handles of one file interleave.
    int a = ::open((root + "/log.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    int b = ::open((root + "/log.txt").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(::write(a, "a-line\n", 7), 7);
      EXPECT_EQ(::write(b, "b-line\n", 7), 7);
    }
    EXPECT_EQ(::close(a), 0);
    EXPECT_EQ(::close(b), 0);
    // A rename over an existing file replaces it.
    Spit(root + "/replacement.txt", "the new one\n");
    EXPECT_EQ(::rename((root + "/replacement.txt").c_str(), (root + "/README.TXT").c_str()), 0);
    // Reading while another handle writes sees the writes.
    int w = ::open((root + "/empty.dat").c_str(), O_RDWR);
    int reader = ::open((root + "/empty.dat").c_str(), O_RDONLY);
    ASSERT_GE(w, 0);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(::write(w, "visible", 7), 7);
    char seen[8] = {};
    EXPECT_EQ(::pread(reader, seen, 7, 0), 7);
    EXPECT_STREQ(seen, "visible");
    EXPECT_EQ(::close(w), 0);
    EXPECT_EQ(::close(reader), 0);
    // A change of letter case only renames: a file, and a folder (-T: not a move into itself).
    ASSERT_EQ(RunTool({"mv", root + "/notes.txt", root + "/Notes.TXT"}).status, 0);
    ASSERT_EQ(RunTool({"mv", "-T", root + "/docs", root + "/Docs"}).status, 0);
  };
  change(expected_);
  change(mount_);
  ExpectSameTree(expected_, mount_);
  EXPECT_EQ(Slurp(mount_ + "/log.txt"), "a-line\nb-line\na-line\nb-line\na-line\nb-line\n");
  Unmount();
  ExpectToolsAgree();
}

TEST_F(CliMountTest, ErrorsMapToErrno) {
  MakeContainer(12, 4096, 1);  // about 2 MB
  CliRun r = Mount();
  ASSERT_EQ(r.status, 0) << Describe(r);

  for (const char* name : {"/back\\slash.txt", "/co:lon.txt"}) {
    EXPECT_EQ(ErrnoOf(::open((mount_ + name).c_str(), O_WRONLY | O_CREAT, 0600)), EINVAL) << name;
    EXPECT_EQ(ErrnoOf(::mkdir((mount_ + name).c_str(), 0700)), EINVAL) << name;
  }
  // A name with an outer space is refused whole: no entry under the trimmed name either (the
  // tree is compared at the end).
  for (const char* name : {"/trail ", "/ lead", "/docs/both "}) {
    EXPECT_EQ(ErrnoOf(::open((mount_ + name).c_str(), O_WRONLY | O_CREAT, 0600)), EINVAL) << name;
    EXPECT_EQ(ErrnoOf(::mkdir((mount_ + name).c_str(), 0700)), EINVAL) << name;
    EXPECT_EQ(ErrnoOf(::rename((mount_ + "/notes.txt").c_str(), (mount_ + name).c_str())), EINVAL)
        << name;
  }
  EXPECT_EQ(ErrnoOf(::open((mount_ + "/missing").c_str(), O_RDONLY)), ENOENT);
  EXPECT_EQ(ErrnoOf(::mkdir((mount_ + "/docs").c_str(), 0700)), EEXIST);
  EXPECT_EQ(ErrnoOf(::rmdir((mount_ + "/docs").c_str())), ENOTEMPTY);

  // Offsets at 4 GiB and beyond cannot be held by FAT.
  int fd = ::open((mount_ + "/notes.txt").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(ErrnoOf(static_cast<int>(::pwrite(fd, "x", 1, 0x100000000LL))), EFBIG);
  EXPECT_EQ(ErrnoOf(::ftruncate(fd, 0x100000000LL)), EFBIG);
  EXPECT_EQ(::close(fd), 0);

  // A full volume: the write stops with ENOSPC, and the files already there keep their bytes.
  fd = ::open((mount_ + "/filler.bin").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  const std::string piece = Pattern(65536, 8);
  int error = 0;
  for (int i = 0; i < 64 && error == 0; ++i)
    error = ErrnoOf(static_cast<int>(::write(fd, piece.data(), piece.size())));
  EXPECT_EQ(error, ENOSPC);
  ::close(fd);
  // On the full volume a write past the size limit still says so, though no copy of the file
  // it would change fits.
  fd = ::open((mount_ + "/big.bin").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(ErrnoOf(static_cast<int>(::pwrite(fd, "x", 1, 0x100000000LL))), EFBIG);
  EXPECT_EQ(ErrnoOf(static_cast<int>(::pwrite(fd, "x", 1, 0xFFFFFFFFLL))), EFBIG);
  EXPECT_EQ(::close(fd), 0);
  EXPECT_EQ(ErrnoOf(::unlink((mount_ + "/filler.bin").c_str())), 0);
  // The same with whole 1 MiB requests, which the mount answers before it makes them while the
  // room surely suffices: the copy still fails with ENOSPC.
  Spit(dir_ + "/huge.bin", Pattern(3 * 1048576, 9));
  ToolResult cp = RunTool({"cp", dir_ + "/huge.bin", mount_ + "/huge.bin"});
  EXPECT_NE(cp.status, 0);
  EXPECT_NE(cp.output.find("No space left on device"), std::string::npos) << cp.output;
  EXPECT_EQ(ErrnoOf(::unlink((mount_ + "/huge.bin").c_str())), 0);
  ExpectSameTree(expected_, mount_);
  Unmount();
  ExpectToolsAgree();
}

// A file deleted while open is still there for its handles: fstat answers from them (as
// programs such as stress-ng and sqlite expect), and shows writes made after the delete.
TEST_F(CliMountTest, FstatOfAnOpenFileAfterItsDeleteAnswersFromTheHandle) {
  MakeContainer(16, 65536, 4);
  CliRun r = Mount();
  ASSERT_EQ(r.status, 0) << Describe(r);
  const int reader = ::open((mount_ + "/big.bin").c_str(), O_RDONLY);
  const int writer = ::open((mount_ + "/notes.txt").c_str(), O_RDWR);
  ASSERT_GE(reader, 0);
  ASSERT_GE(writer, 0);
  const int replaced = ::open((mount_ + "/README.TXT").c_str(), O_RDONLY);
  ASSERT_GE(replaced, 0);
  ASSERT_EQ(::unlink((mount_ + "/big.bin").c_str()), 0);
  ASSERT_EQ(::unlink((mount_ + "/notes.txt").c_str()), 0);
  // An editor's save: a new file renamed over the open one.
  Spit(mount_ + "/README.new", "saved\n");
  ASSERT_EQ(::rename((mount_ + "/README.new").c_str(), (mount_ + "/README.TXT").c_str()), 0);
  struct Case {
    const char* name;
    int fd;
    off_t size;
  };
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : {Case{"read handle", reader, 300001},
                          Case{"write handle", writer, round == 0 ? 700 : 7000},
                          Case{"handle of a file renamed over", replaced, 1234}}) {
      SCOPED_TRACE(std::string(c.name) + (round == 0 ? ", before a write" : ", after a write"));
      struct stat st;
      ASSERT_EQ(ErrnoOf(::fstat(c.fd, &st)), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_nlink, 0u);
      EXPECT_EQ(st.st_size, c.size);
    }
    if (round == 0) ASSERT_EQ(::pwrite(writer, Pattern(6300, 7).data(), 6300, 700), 6300);
  }
  std::string bytes(300001, '\0');
  EXPECT_EQ(::pread(reader, bytes.data(), bytes.size(), 0), 300001);
  EXPECT_EQ(bytes, Pattern(300001, 5));
  bytes.assign(1234, '\0');
  EXPECT_EQ(::pread(replaced, bytes.data(), bytes.size(), 0), 1234);
  EXPECT_EQ(bytes, Pattern(1234, 1));
  EXPECT_EQ(::close(reader), 0);
  EXPECT_EQ(::close(writer), 0);
  EXPECT_EQ(::close(replaced), 0);
  ::unlink((expected_ + "/big.bin").c_str());
  ::unlink((expected_ + "/notes.txt").c_str());
  Spit(expected_ + "/README.TXT", "saved\n");
  ExpectSameTree(expected_, mount_);
  Unmount();
  ExpectToolsAgree();
}

// Files copied in with whole requests and an unmount at once after the last close: every byte
// is in the container.
TEST_F(CliMountTest, UnmountRightAfterTheLastWriteLosesNothing) {
  MakeContainer(32, 68000, 1);
  CliRun r = Mount();
  ASSERT_EQ(r.status, 0) << Describe(r);
  for (int i = 0; i < 3; ++i) {
    const std::string name = "/copied " + std::to_string(i) + ".bin";
    Spit(dir_ + name, Pattern(3 * 1048576 + 1000 * i, 10 + i));
    ASSERT_EQ(RunTool({"cp", dir_ + name, mount_ + name}).status, 0);
    Spit(expected_ + name, Pattern(3 * 1048576 + 1000 * i, 10 + i));
  }
  Unmount();
  ExpectToolsAgree();
}

TEST_F(CliMountTest, ReadOnlyMountRefusesChanges) {
  MakeContainer(32, 68000, 1);
  CliRun r = Mount({"--read-only"});
  ASSERT_EQ(r.status, 0) << Describe(r);
  ExpectSameTree(expected_, mount_);
  EXPECT_EQ(ErrnoOf(::open((mount_ + "/new.txt").c_str(), O_WRONLY | O_CREAT, 0600)), EROFS);
  EXPECT_EQ(ErrnoOf(::open((mount_ + "/notes.txt").c_str(), O_WRONLY)), EROFS);
  EXPECT_EQ(ErrnoOf(::unlink((mount_ + "/notes.txt").c_str())), EROFS);
  EXPECT_EQ(ErrnoOf(::mkdir((mount_ + "/folder").c_str(), 0700)), EROFS);
  Unmount();
  ExpectToolsAgree();
}

// Write-only handles that a file has to itself move their bytes around the kernel's page cache.
// Pieces at odd offsets and of odd sizes around cluster ends (512-byte clusters) and around the
// 1 MiB request size land exactly, and handles open beside such a writer read its bytes at once.
TEST_F(CliMountTest, WriteOnlyHandlesLandExactBytesAcrossClustersAndRequests) {
  MakeContainer(32, 68000, 1);
  CliRun r = Mount();
  ASSERT_EQ(r.status, 0) << Describe(r);
  constexpr off_t kMiB = 1048576;
  struct Piece {
    off_t offset;
    size_t length;
  };
  const std::vector<std::vector<Piece>> files = {
      {{0, kMiB + 1000}},                                // one request and a bit of the next
      {{511, 2 * kMiB + 3}, {kMiB - 1, 2}},              // odd start, then across a request end
      {{0, 513}, {3 * kMiB + 7, 511}, {1024, 1}},        // a gap past the end reads as zeros
      {{kMiB, kMiB}, {0, 1}, {kMiB - 512, 1024}},        // whole requests out of order
  };
  auto change = [&](const std::string& root) {
    SCOPED_TRACE(root);
    for (size_t f = 0; f < files.size(); ++f) {
      const std::string path = root + "/written " + std::to_string(f) + ".bin";
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ASSERT_GE(fd, 0);
      for (size_t p = 0; p < files[f].size(); ++p) {
        const Piece& piece = files[f][p];
        const std::string bytes = Pattern(piece.length, static_cast<int>(10 * f + p));
        EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), piece.offset),
                  static_cast<ssize_t>(bytes.size()));
      }
      EXPECT_EQ(::close(fd), 0);
    }
    // An existing file rewritten in the middle by a lone writer keeps the rest of its bytes.
    int fd = ::open((root + "/big.bin").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const std::string middle = Pattern(4097, 20);
    EXPECT_EQ(::pwrite(fd, middle.data(), middle.size(), 1023), 4097);
    EXPECT_EQ(::close(fd), 0);
  };
  change(expected_);
  change(mount_);
  ExpectSameTree(expected_, mount_);

  // A reader opened after the lone writer, and one opened before a second writer, both see
  // every write as soon as it is answered.
  for (bool readerFirst : {false, true}) {
    SCOPED_TRACE(readerFirst ? "reader first" : "writer first");
    const std::string path = mount_ + "/notes.txt";
    int reader = readerFirst ? ::open(path.c_str(), O_RDONLY) : -1;
    int writer = ::open(path.c_str(), O_WRONLY);
    if (!readerFirst) reader = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    ASSERT_GE(writer, 0);
    std::string seen(700, '\0');
    ASSERT_EQ(::pread(reader, seen.data(), seen.size(), 0), 700);
    const std::string bytes = Pattern(700, readerFirst ? 31 : 30);
    ASSERT_EQ(::pwrite(writer, bytes.data(), bytes.size(), 0), 700);
    ASSERT_EQ(::pread(reader, seen.data(), seen.size(), 0), 700);
    EXPECT_EQ(seen, bytes);
    EXPECT_EQ(::close(writer), 0);
    EXPECT_EQ(::close(reader), 0);
    Spit(expected_ + "/notes.txt", bytes);
  }
  ExpectSameTree(expected_, mount_);
  Unmount();
  ExpectToolsAgree();
}

// A long file read in order through the page cache, as copying tools read, gets its bytes from
// pieces the mount reads ahead: every byte matches up to the end, and changes made through
// another handle halfway (a write ahead of the reader, a truncation) show in what is read after
// them.
TEST_F(CliMountTest, ReadsInOrderMatchTheFileAndShowChangesMadeHalfway) {
  MakeContainer(32, 68000, 1);
  CliRun r = Mount();
  ASSERT_EQ(r.status, 0) << Describe(r);
  constexpr size_t kMiB = 1048576;
  const std::string path = mount_ + "/long.bin";
  std::string bytes = PatternBytes(3 * kMiB + 4321, 40);
  Spit(path, bytes);
  const int reader = ::open(path.c_str(), O_RDONLY);
  const int other = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(reader, 0);
  ASSERT_GE(other, 0);
  std::string seen;
  std::vector<char> buffer(65536);
  auto readUpTo = [&](size_t limit) {
    ssize_t n = 1;
    while (seen.size() < limit && n > 0) {
      n = ::read(reader, buffer.data(), buffer.size());
      ASSERT_GE(n, 0) << std::strerror(errno);
      seen.append(buffer.data(), size_t(n));
    }
  };
  readUpTo(kMiB + 100);
  const std::string halfway = PatternBytes(5000, 41);
  ASSERT_EQ(::pwrite(other, halfway.data(), halfway.size(), 2 * kMiB - 7), 5000);
  bytes.replace(2 * kMiB - 7, halfway.size(), halfway);
  ASSERT_EQ(::ftruncate(other, off_t(3 * kMiB - 100)), 0);
  bytes.resize(3 * kMiB - 100);
  readUpTo(4 * kMiB);
  EXPECT_EQ(seen.size(), bytes.size());
  EXPECT_TRUE(seen == bytes) << "the bytes read in order";
  EXPECT_EQ(::close(other), 0);
  EXPECT_EQ(::close(reader), 0);
  EXPECT_TRUE(Slurp(path) == bytes) << "the bytes read afresh";
  Spit(expected_ + "/long.bin", bytes);
  Unmount();
  ExpectToolsAgree();
}

// A foreground mount process ended by a signal while a file is open with new bytes in it.
struct SignalCase {
  const char* name;
  int signal;
  const char* expectedNotes;  // what notes.txt holds afterwards
};

class CliMountSignalTest : public CliMountTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(CliMountSignalTest, EndsWithCommittedOrOldContents) {
  MakeContainer(16, 65536, 4);
  CliChild child({"mount", "--foreground", "--password-file", dir_ + "/pw", container_, mount_},
                 false);
  ASSERT_TRUE(child.WaitForErr("Mounted on"));
  mounted_ = true;
  // A file deleted while open still reads as it was through the open handle.
  int doomed = ::open((mount_ + "/big.bin").c_str(), O_RDONLY);
  ASSERT_GE(doomed, 0);
  ASSERT_EQ(::unlink((mount_ + "/big.bin").c_str()), 0);
  std::string bytes(300001, '\0');
  EXPECT_EQ(::pread(doomed, bytes.data(), bytes.size(), 0), 300001);
  EXPECT_EQ(bytes, Pattern(300001, 5));
  ::close(doomed);

  int fd = ::open((mount_ + "/notes.txt").c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "new notes", 9), 9);  // answered once the mount process has it
  child.Signal(GetParam().signal);
  CliRun r = child.Wait();
  if (GetParam().signal == SIGKILL) {
    RunTool({"fusermount3", "-u", "-z", mount_});
  } else {
    EXPECT_EQ(r.status, 0) << Describe(r);
  }
  ::close(fd);
  mounted_ = false;

  const std::string image = dir_ + "/plain.img";
  r = RunCli(With("decrypt", {container_, image}));
  ASSERT_EQ(r.status, 0) << Describe(r);
  ToolResult get = RunTool({"mtype", "-i", image, "::/notes.txt"});
  ASSERT_EQ(get.status, 0) << get.output;
  EXPECT_EQ(get.output,
            GetParam().expectedNotes == nullptr ? Pattern(700, 2) : GetParam().expectedNotes);
  // After a kill, clusters no entry owns may be left; none is owned twice.
  ToolResult fsck = RunTool({"fsck.fat", "-n", image});
  EXPECT_EQ(fsck.output.find("shared"), std::string::npos) << fsck.output;
  EXPECT_EQ(fsck.output.find("cross"), std::string::npos) << fsck.output;
  if (GetParam().signal != SIGKILL) {
    EXPECT_EQ(fsck.status, 0) << fsck.output;
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, CliMountSignalTest,
                         ::testing::Values(SignalCase{"SIGTERM", SIGTERM, "new notes"},
                                           SignalCase{"SIGINT", SIGINT, "new notes"},
                                           SignalCase{"SIGKILL", SIGKILL, nullptr}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(CliMountTest, FailedMountsExitWithStatusOne) {
  MakeContainer(16, 65536, 4);
  Spit(dir_ + "/wrong", "not the password\n");
  CliRun r = RunCli(
      {"mount", "--format", "tc-lrw", "--password-file", dir_ + "/wrong", container_, mount_});
  EXPECT_EQ(r.status, 1) << Describe(r);
  r = RunCli(With("mount", {container_, dir_ + "/no such folder"}));
  EXPECT_EQ(r.status, 1) << Describe(r);
  r = RunCli({"unmount", mount_});
  EXPECT_EQ(r.status, 1) << "nothing is mounted there\n" << Describe(r);
  // The container is free again: a second command can open it for changes.
  r = RunCli(With("mkdir", {container_, "/after"}));
  EXPECT_EQ(r.status, 0) << Describe(r);
}

}  // namespace
