// SPDX-License-Identifier: GPL-3.0-or-later
// vaultlens-cli and the access to a container: one writer at a time, --read-only, containers
// that may only be read and copies shorter than their volume. Every refused command must leave
// the container file as it was, to the byte and to the modification time.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/file_lock.h"
#include "platform/host_file.h"
#include "tests/cli/cli_support.h"
#include "tests/support/fat_images.h"

namespace {

constexpr uid_t kNobody = 65534;

// Bytes and modification time of a file.
std::string StateOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return "";
  return Slurp(path) + "@" + std::to_string(st.st_mtim.tv_sec) + "." +
         std::to_string(st.st_mtim.tv_nsec);
}

class CliAccessTest : public CliScratchTest {
 protected:
  // The scratch folder and the files the commands read are open to every user, so that a
  // command can run as another one.
  void SetUp() override {
    CliScratchTest::SetUp();
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    Spit(dir_ + "/new.txt", "new bytes");
    ::chmod((dir_ + "/pw").c_str(), 0644);
    ::chmod((dir_ + "/new.txt").c_str(), 0644);
    FatImageFile image(12, 8192, 4, "ACCESS");
    ASSERT_TRUE(image.ok()) << image.error();
    ASSERT_TRUE(image.MakeFolder("/docs"));
    ASSERT_TRUE(image.PutFile("/docs/keep.txt", "keep me"));
    c_ = dir_ + "/c.tc";
    CliRun r = RunCli(With("encrypt", {"--format", "tc-lrw", image.path(), c_}));
    ASSERT_EQ(r.status, 0) << Describe(r);
  }

  // The commands that change the container, each with the arguments it needs.
  std::vector<std::vector<std::string>> Changes(const std::vector<std::string>& extra = {}) {
    std::vector<std::vector<std::string>> changes = {
        With("put", {"--replace=all", c_, dir_ + "/new.txt", "/docs"}),
        With("rm", {c_, "/docs/keep.txt"}),
        With("rm", {"-r", c_, "/docs"}),
        With("mv", {c_, "/docs/keep.txt", "/moved.txt"}),
        With("mkdir", {c_, "/made"}),
    };
    for (auto& change : changes) change.insert(change.end(), extra.begin(), extra.end());
    return changes;
  }

  // The commands that only read it.
  std::vector<std::vector<std::string>> Reads(const std::vector<std::string>& extra = {}) {
    const std::string out = dir_ + "/out";
    ::mkdir(out.c_str(), 0777);
    ::chmod(out.c_str(), 0777);
    std::vector<std::vector<std::string>> reads = {
        With("info", {c_}),
        With("ls", {"-lR", c_}),
        With("cat", {c_, "/docs/keep.txt"}),
        With("get", {c_, "/docs", out}),
        With("decrypt", {c_, out + "/plain.img"}),
    };
    for (auto& read : reads) read.insert(read.end(), extra.begin(), extra.end());
    return reads;
  }

  std::string c_;
};

TEST_F(CliAccessTest, AContainerInUseIsRefusedBeforeAnythingIsWritten) {
  const std::string inUse =
      "vaultlens-cli: " + c_ + ": The container is in use by another program: " + c_ + ".\n";
  for (const FileLockKind held : {FileLockKind::kShared, FileLockKind::kExclusive}) {
    SCOPED_TRACE(held == FileLockKind::kShared ? "another program reads it"
                                               : "another program changes it");
    const int fd = OpenContainerFile(
        c_, held == FileLockKind::kShared ? FileAccess::kReadOnly : FileAccess::kReadWrite);
    ASSERT_EQ(TryLockFile(fd, held), FileLockResult::kLocked);
    const std::string before = StateOf(c_);
    for (const auto& args : Changes()) {
      SCOPED_TRACE(args[0]);
      CliRun r = RunCli(args);
      EXPECT_EQ(r.status, 1) << Describe(r);
      EXPECT_EQ(r.err, inUse);
      EXPECT_EQ(StateOf(c_), before);
    }
    // Readers share the container with readers only.
    CliRun r = RunCli(With("cat", {c_, "/docs/keep.txt"}));
    if (held == FileLockKind::kShared) {
      EXPECT_EQ(r.status, 0) << Describe(r);
      EXPECT_EQ(r.out, "keep me");
    } else {
      EXPECT_EQ(r.status, 1) << Describe(r);
      EXPECT_EQ(r.err, inUse);
    }
    CloseFile(fd);
  }
  CliRun r = RunCli(With("mkdir", {c_, "/free-again"}));
  EXPECT_EQ(r.status, 0) << Describe(r);
}

TEST_F(CliAccessTest, ReadOnlyOptionAllowsEveryReadAndRefusesEveryChange) {
  const std::string before = StateOf(c_);
  for (const auto& args : Changes({"--read-only"})) {
    SCOPED_TRACE(args[0]);
    CliRun r = RunCli(args);
    EXPECT_EQ(r.status, 1) << Describe(r);
    EXPECT_EQ(r.err, "vaultlens-cli: " + c_ + ": The container is open read-only.\n");
    EXPECT_EQ(StateOf(c_), before);
  }
  for (const auto& args : Reads({"--read-only"})) {
    SCOPED_TRACE(args[0]);
    CliRun r = RunCli(args);
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(StateOf(c_), before) << "reading commands never write";
  }
  CliRun r = RunCli({"encrypt", "--read-only", "a.img", "b.tc"});
  EXPECT_EQ(r.status, 2) << Describe(r);
}

// Root may write a 0444 file, so the container is read by the unprivileged user "nobody" when
// the test runs as root.
TEST_F(CliAccessTest, AContainerThatMayOnlyBeReadOpensReadOnlyWithANotice) {
  ASSERT_EQ(::chmod(c_.c_str(), 0444), 0);
  const uid_t user = ::geteuid() == 0 ? kNobody : ::geteuid();
  if (user != ::geteuid()) {
    // The program, its folders and the scratch folder must be reachable for that user.
    CliRun probe = RunCli({"--help"}, "/dev/null", user);
    if (probe.status != 0) GTEST_SKIP() << "the program cannot run as nobody here";
  }
  const std::string before = StateOf(c_);
  for (const auto& args : Changes()) {
    SCOPED_TRACE(args[0]);
    CliRun r = RunCli(args, "/dev/null", user);
    EXPECT_EQ(r.status, 1) << Describe(r);
    const std::string named = "vaultlens-cli: " + c_ + ": ";
    EXPECT_EQ(r.err, named + "The container cannot be written (" + SystemErrorText(EACCES) +
                         "): it is open read-only.\n" + named +
                         "The container is open read-only.\n");
    EXPECT_EQ(StateOf(c_), before);
  }
  for (const auto& args : Reads()) {
    SCOPED_TRACE(args[0]);
    CliRun r = RunCli(args, "/dev/null", user);
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(StateOf(c_), before);
  }
}

TEST_F(CliAccessTest, ACopyShorterThanItsVolumeWarnsAndFailsWhereItCannotRead) {
  const std::string named = "vaultlens-cli: " + c_ + ": ";
  const std::string warning =
      named +
      "The container is shorter than the volume its file system describes (an incomplete copy?). "
      "It is open read-only, and what lies past its end cannot be read.\n";
  const std::string unread =
      named + "Parts of the container could not be read: what was shown or copied is incomplete.\n";
  ASSERT_EQ(::truncate(c_.c_str(), 2048), 0);
  const std::string before = StateOf(c_);
  CliRun r = RunCli(With("ls", {c_}));
  EXPECT_EQ(r.status, 1) << Describe(r);
  EXPECT_EQ(r.err, warning + unread);
  r = RunCli(With("mkdir", {c_, "/made"}));
  EXPECT_EQ(r.status, 1) << Describe(r);
  EXPECT_EQ(r.err, warning + named + "The container is open read-only.\n");
  EXPECT_EQ(StateOf(c_), before);
}

}  // namespace
