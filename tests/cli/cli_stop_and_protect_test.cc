// SPDX-License-Identifier: GPL-3.0-or-later
// vaultlens-cli under SIGINT, SIGTERM and SIGHUP, and with hidden-volume protection. The signals
// are sent while the program is provably inside the operation: blocked writing a file into a
// pipe nobody drains, or blocked reading the answer to a replace question from its terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"
#include "tests/support/fat_images.h"

namespace {

std::string Pattern(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  uint32_t x = seed;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    bytes[i] = static_cast<char>(x >> 16);
  }
  return bytes;
}

class CliStopTest : public CliScratchTest {
 protected:
  // Runs the program to its end; standard output and error together (or standard output
  // alone without `withErrors`) and the exit status.
  ToolResult Cli(std::vector<std::string> args, bool withErrors = true) {
    args.insert(args.begin(), VL_CLI_PATH);
    return RunTool(args, withErrors);
  }

  // A container holding `files` (path, bytes), made by the program's own encrypt.
  std::string MakeContainer(const std::vector<std::pair<std::string, std::string>>& files) {
    FatImageFile image(16, 40000, 4, "STOP");
    EXPECT_TRUE(image.ok()) << image.error();
    for (const auto& [path, bytes] : files) EXPECT_TRUE(image.PutFile(path, bytes));
    const std::string c = dir_ + "/c.tc";
    ToolResult r = Cli(With("encrypt", {"--format", "tc-lrw", image.path(), c}));
    EXPECT_EQ(r.status, 0) << r.output;
    return c;
  }

  // The plaintext volume of `c` opened with `passwordFile`, checked by fsck.fat.
  std::string Decrypted(const std::string& c, const std::string& passwordFile = "pw") {
    const std::string plain = dir_ + "/plain-" + passwordFile + ".img";
    ::unlink(plain.c_str());
    ToolResult r = Cli(With("decrypt", {c, plain}, passwordFile));
    EXPECT_EQ(r.status, 0) << r.output;
    ToolResult check = RunTool({"fsck.fat", "-n", plain});
    EXPECT_EQ(check.status, 0) << check.output;
    return plain;
  }
};

struct SignalCase {
  int signal;
  int status;
};

// cat into a pipe that the test stops reading after the first byte: the program is inside the
// copy, blocked writing, when the signal arrives.
TEST_F(CliStopTest, EachStopSignalEndsTheCopyWithItsStatus) {
  const std::string big = Pattern(3 * 1048576 + 17, 5);
  const std::string c = MakeContainer({{"/big.bin", big}});
  for (SignalCase test :
       {SignalCase{SIGINT, 130}, SignalCase{SIGTERM, 143}, SignalCase{SIGHUP, 129}}) {
    SCOPED_TRACE(strsignal(test.signal));
    CliChild child(With("cat", {c, "/big.bin"}), false);
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.ReadOut(1));
    child.Signal(test.signal);
    CliRun done = child.Wait();
    EXPECT_EQ(done.status, test.status) << done.err;
    EXPECT_EQ(done.err, "vaultlens-cli: Interrupted.\n");
  }
}

// put of a large new file and one that exists: after the first, the program asks on its
// terminal whether to replace the second and is interrupted while it waits for the answer. The
// first file stays, the second keeps its old bytes, and the volume is clean and can be opened
// again at once.
TEST_F(CliStopTest, PutInterruptedBetweenFilesKeepsWhatIsDone) {
  const std::string c = MakeContainer({{"/old.txt", "old words"}});
  const std::string big = Pattern(2 * 1048576 + 99, 9);
  Spit(dir_ + "/big.bin", big);
  Spit(dir_ + "/old.txt", "new words");
  CliChild child(With("put", {"--replace=ask", c, dir_ + "/big.bin", dir_ + "/old.txt", "/"}),
                 true);
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.WaitForErr("c cancel: "));
  child.Signal(SIGINT);
  CliRun done = child.Wait();
  EXPECT_EQ(done.status, 130) << done.err;
  EXPECT_NE(done.err.find("Interrupted.\n"), std::string::npos) << done.err;
  const std::string plain = Decrypted(c);
  ToolResult read = RunTool({"mcopy", "-n", "-i", plain, "::/big.bin", "-"}, false);
  EXPECT_TRUE(read.status == 0 && read.output == big);
  read = RunTool({"mcopy", "-n", "-i", plain, "::/old.txt", "-"}, false);
  EXPECT_EQ(read.output, "old words");
}

// An outer volume whose file system reaches over the hidden volume behind it, as in a container
// made by a volume creator: the outer image is formatted for the whole container and only its
// first part is stored, so the hidden volume lies in the outer volume's free clusters.
class CliProtectTest : public CliStopTest {
 protected:
  void SetUp() override {
    CliStopTest::SetUp();
    const uint64_t whole = 4 * 1048576, stored = 2 * 1048576;
    FatImageFile outer(12, static_cast<uint32_t>(whole / 512), 4, "OUTER");
    ASSERT_TRUE(outer.ok()) << outer.error();
    ASSERT_EQ(::truncate(outer.path().c_str(), static_cast<off_t>(stored)), 0);
    // The hidden volume fills the rest: S = 512 + stored + H + 1536 = 512 + whole.
    FatImageFile inner(12, static_cast<uint32_t>((whole - stored - 1536) / 512), 1, "INNER");
    ASSERT_TRUE(inner.ok()) << inner.error();
    ASSERT_TRUE(inner.PutFile("/secret.txt", "hidden words"));
    container_ = dir_ + "/h.tc";
    ToolResult r = Cli(With("encrypt", {"--format", "tc-lrw", "--hidden-image", inner.path(), "--hidden-password-file",
                                        dir_ + "/pw-hidden", outer.path(), container_}));
    ASSERT_EQ(r.status, 0) << r.output;
    hiddenStart_ = 512 + stored;
  }

  // The container's bytes from the hidden volume's start to the end.
  std::string HiddenBytes() { return Slurp(container_).substr(hiddenStart_); }

  std::vector<std::string> Protected(const std::string& command, std::vector<std::string> rest,
                                     const std::string& hiddenPasswordFile = "pw-hidden") {
    rest.insert(rest.begin(), {"--protect-hidden-password-file", dir_ + "/" + hiddenPasswordFile});
    return With(command, rest);
  }

  std::string container_;
  size_t hiddenStart_ = 0;
};

TEST_F(CliProtectTest, FillingTheOuterVolumeLeavesTheHiddenOneAlone) {
  const std::string before = HiddenBytes();
  ToolResult r = Cli(Protected("info", {container_}));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Volume: standard (hidden volume protected)\n"), std::string::npos)
      << r.output;
  // One file larger than the unprotected room, then small files until nothing fits.
  Spit(dir_ + "/large.bin", Pattern(3 * 1048576, 3));
  r = Cli(Protected("put", {container_, dir_ + "/large.bin", "/"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "vaultlens-cli: " + container_ +
                          ": Not enough space: the rest is protected for the hidden volume. "
                          "Nothing was imported.\n");
  std::vector<std::string> smalls;
  for (int i = 0; i < 12; ++i) {
    smalls.push_back(dir_ + "/s" + std::to_string(i) + ".bin");
    Spit(smalls.back(), Pattern(200000, 100 + i));
  }
  // One at a time (a batch that does not fit is refused whole), until one no longer fits.
  int imported = 0;
  for (const std::string& small : smalls) {
    r = Cli(Protected("put", {container_, small, "/"}));
    if (r.status != 0) break;
    ++imported;
  }
  EXPECT_GT(imported, 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("Not enough space: the rest is protected for the hidden volume."),
            std::string::npos)
      << r.output;
  r = Cli(Protected("mkdir", {container_, "/one more"}));  // the root of FAT12 has room
  EXPECT_TRUE(HiddenBytes() == before) << "the hidden volume changed";
  Decrypted(container_);
  r = Cli(With("cat", {container_, "/secret.txt"}, "pw-hidden"), false);
  EXPECT_EQ(r.output, "hidden words");

  // The same fill without protection reaches the hidden volume: the fixture's overlap is real.
  for (const std::string& small : smalls) Cli(With("put", {container_, small, "/"}));
  EXPECT_FALSE(HiddenBytes() == before);
}

TEST_F(CliProtectTest, AWrongHiddenPasswordOpensNothing) {
  Spit(dir_ + "/pw-wrong", "not it\n");
  const std::string before = Slurp(container_);
  for (const char* passwordFile : {"pw-wrong", "pw"}) {
    SCOPED_TRACE(passwordFile);
    ToolResult r = Cli(Protected("mkdir", {container_, "/new"}, passwordFile));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "vaultlens-cli: " + container_ +
                            ": The password for hidden-volume protection opens no hidden volume.\n");
  }
  // The hidden volume's own password opens the hidden volume, which protection is not for.
  ToolResult r = Cli({"mkdir", "--password-file", dir_ + "/pw-hidden",
                      "--protect-hidden-password-file", dir_ + "/pw-hidden", container_, "/new"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "vaultlens-cli: " + container_ +
                          ": The password opens the hidden volume itself; protection is for the "
                          "outer volume.\n");
  EXPECT_TRUE(Slurp(container_) == before) << "a refused open wrote to the container";
  r = Cli({"--help"});
  EXPECT_NE(r.output.find("--protect-hidden-password-file"), std::string::npos);
  EXPECT_NE(r.output.find("Without the hidden volume's\npassword nothing can tell"),
            std::string::npos);
}

}  // namespace
