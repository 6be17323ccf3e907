// SPDX-License-Identifier: GPL-3.0-or-later
// Conventions scripts rely on: output that cannot be written is a failure (as in coreutils), and a
// terminal that calls itself dumb gets no line redrawing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"
#include "tests/support/fat_images.h"

extern char** environ;

namespace {

// Runs vaultlens-cli with standard output on `output` and standard error into a file; the exit
// status and what it wrote on standard error.
CliRun RunWithOutput(const std::vector<std::string>& args, const std::string& output,
                     const std::string& errPath) {
  std::vector<std::string> words = {"vaultlens-cli"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  CliRun run;
  pid_t pid = -1;
  if (posix_spawn(&pid, VL_CLI_PATH, &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  run.err = Slurp(errPath);
  return run;
}

class CliMannersTest : public CliScratchTest {
 protected:
  // A VeraCrypt container (PIM 1) with a few files.
  std::string Make() {
    FatImageFile image(12, 2048, 1, "MANNERS");
    EXPECT_TRUE(image.ok());
    EXPECT_TRUE(image.PutFile("/a.txt", std::string(3000, 'a')));
    EXPECT_TRUE(image.PutFile("/b.txt", "b"));
    const std::string container = dir_ + "/c.vc";
    const CliRun r =
        RunCli(With("encrypt", {"--format", "vc", "--pim", "1", image.path(), container}));
    EXPECT_EQ(r.status, 0) << Describe(r);
    return container;
  }
};

// ls, info and cat into a full device fail with the reason; into /dev/null they succeed.
TEST_F(CliMannersTest, UnwritableStandardOutputIsAFailure) {
  const std::string container = Make();
  const std::vector<std::vector<std::string>> commands = {
      {"ls", "-lR", container}, {"info", container}, {"cat", container, "/a.txt"}};
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[0]);
    std::vector<std::string> rest(command.begin() + 1, command.end());
    std::vector<std::string> args = With(command[0], rest);
    args.insert(args.begin() + 1, {"--format", "vc", "--pim", "1"});
    CliRun full = RunWithOutput(args, "/dev/full", dir_ + "/err");
    EXPECT_EQ(full.status, 1) << full.err;
    EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
    CliRun null = RunWithOutput(args, "/dev/null", dir_ + "/err");
    EXPECT_EQ(null.status, 0) << null.err;
    EXPECT_EQ(null.err, "");
  }
}

// The password trials' progress line redraws itself with escape sequences on a terminal, and
// stays away from one whose TERM is dumb.
TEST_F(CliMannersTest, DumbTerminalGetsNoRedrawnLine) {
  const std::string container = Make();
  const char* saved = std::getenv("TERM");
  const std::string term = saved != nullptr ? saved : "";
  for (const char* value : {"xterm", "dumb"}) {
    SCOPED_TRACE(value);
    ASSERT_EQ(::setenv("TERM", value, 1), 0);
    const CliRun r = RunOnTerminal(
        {"info", "--format", "vc", "--pim", "1", "--password-file", dir_ + "/pw", container}, "");
    EXPECT_EQ(r.status, 0) << Describe(r);
    const bool redrawn = r.err.find("\033[K") != std::string::npos;
    EXPECT_EQ(redrawn, std::string(value) == "xterm") << r.err;
  }
  if (saved != nullptr) ::setenv("TERM", term.c_str(), 1); else ::unsetenv("TERM");
}

}  // namespace

namespace {

// mkdir -p makes the folders on the way and takes an existing one; "-" sends get's one file and
// decrypt's volume to standard output, the latter byte for byte the image decrypt writes.
TEST_F(CliMannersTest, MkdirParentsAndDashForStandardOutput) {
  const std::string container = Make();
  auto run = [&](const std::string& command, std::vector<std::string> rest) {
    rest.insert(rest.begin(), {"--format", "vc", "--pim", "1"});
    return RunCli(With(command, rest));
  };
  CliRun r = run("mkdir", {"-p", container, "/x/y/z"});
  ASSERT_EQ(r.status, 0) << Describe(r);
  EXPECT_EQ(run("mkdir", {"-p", container, "/x/y"}).status, 0);
  EXPECT_EQ(run("mkdir", {container, "/x/y"}).status, 1);  // without -p an existing one fails
  EXPECT_EQ(run("mkdir", {"-p", container, "/a.txt/q"}).status, 1);
  r = run("ls", {"-R", container, "/x"});
  EXPECT_NE(r.out.find("/x/y:\nz/\n"), std::string::npos) << r.out;
  r = run("get", {container, "/a.txt", "-"});
  EXPECT_EQ(r.status, 0) << Describe(r);
  EXPECT_EQ(r.out, std::string(3000, 'a'));
  EXPECT_EQ(run("get", {container, "/a.txt", "/b.txt", "-"}).status, 2);
  r = run("decrypt", {container, "-"});
  ASSERT_EQ(r.status, 0) << Describe(r);
  const std::string image = dir_ + "/v.img";
  ASSERT_EQ(run("decrypt", {container, image}).status, 0);
  EXPECT_EQ(r.out.size(), Slurp(image).size());
  EXPECT_TRUE(r.out == Slurp(image));
  EXPECT_EQ(Slurp(dir_ + "/-"), "");  // no file named "-"
}

}  // namespace

namespace {

// find lists full paths depth first; --name filters by a glob.
TEST_F(CliMannersTest, FindListsFullPaths) {
  const std::string container = Make();
  auto run = [&](const std::string& command, std::vector<std::string> rest) {
    rest.insert(rest.begin(), {"--format", "vc", "--pim", "1"});
    return RunCli(With(command, rest));
  };
  ASSERT_EQ(run("mkdir", {"-p", container, "/d/e"}).status, 0);
  Spit(dir_ + "/n.txt", "n");
  ASSERT_EQ(run("put", {container, dir_ + "/n.txt", "/d/e"}).status, 0);
  CliRun r = run("find", {container});
  EXPECT_EQ(r.status, 0) << Describe(r);
  EXPECT_EQ(r.out, "/a.txt\n/b.txt\n/d\n/d/e\n/d/e/n.txt\n");
  r = run("find", {"--name", "*.txt", container, "/d"});
  EXPECT_EQ(r.out, "/d/e/n.txt\n") << Describe(r);
  EXPECT_EQ(run("find", {container, "/nowhere"}).status, 1);
}

// get and put show each file with the bytes done of all and the rate on a terminal, and nothing
// redrawn on a dumb one.
TEST_F(CliMannersTest, TransferProgressShowsBytesAndRate) {
  const std::string container = Make();
  const std::string host = dir_ + "/in.bin";
  {
    FILE* f = std::fopen(host.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string bytes(300000, 'x');
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  ASSERT_EQ(::mkdir((dir_ + "/out").c_str(), 0700), 0);
  const char* saved = std::getenv("TERM");
  const std::string term = saved != nullptr ? saved : "";
  const std::regex line(R"(\[1/1\] (Importing|Exporting) .* \([0-9]+\.[0-9] of 0\.3 MiB, [0-9]+\.[0-9] MiB/s\))");
  for (const char* value : {"xterm", "dumb"}) {
    SCOPED_TRACE(value);
    ASSERT_EQ(::setenv("TERM", value, 1), 0);
    const std::string pim[] = {"--format", "vc", "--pim", "1", "--password-file", dir_ + "/pw"};
    std::vector<std::string> put = {"put"};
    put.insert(put.end(), std::begin(pim), std::end(pim));
    put.insert(put.end(), {"--replace=all", container, host, "/"});
    CliRun r = RunOnTerminal(put, "");
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(std::regex_search(r.err, line), std::string(value) == "xterm") << r.err;
    std::vector<std::string> get = {"get"};
    get.insert(get.end(), std::begin(pim), std::end(pim));
    get.insert(get.end(), {"--replace=all", container, "/in.bin", dir_ + "/out"});
    r = RunOnTerminal(get, "");
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(std::regex_search(r.err, line), std::string(value) == "xterm") << r.err;
  }
  if (saved != nullptr) ::setenv("TERM", term.c_str(), 1); else ::unsetenv("TERM");
}

}  // namespace
