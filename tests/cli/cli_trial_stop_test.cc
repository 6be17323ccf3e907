// vaultlens-cli stopped by SIGINT or SIGTERM inside an Argon2id header trial: at PIM 1234 one
// trial takes half an hour and 1 GiB, and runs in a child process of the program. The signal is
// sent once that child exists, so the program is provably inside the trial; it ends with the
// signal's status, says "Interrupted." once, and leaves no child behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/cli_support.h"
#include "tests/support/fat_images.h"

namespace {

// The children of process `pid` (every thread's), from /proc.
std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::vector<pid_t> children;
  std::error_code error;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream in(task.path() / "children");
    for (pid_t child; in >> child;) children.push_back(child);
  }
  return children;
}

// Waits until `pid` has a child; the deadline only turns a fault into a failure.
bool WaitForChildOf(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!ChildrenOf(pid).empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

class CliTrialStopTest : public CliScratchTest {};

TEST_F(CliTrialStopTest, AStopSignalEndsAnArgon2idTrial) {
  FatImageFile image(12, 4000, 4, "TRIAL");
  ASSERT_TRUE(image.ok()) << image.error();
  const std::string c = dir_ + "/c.hc";
  std::vector<std::string> encrypt = With("encrypt", {"--format", "vc", "--pim", "1", image.path(), c});
  encrypt.insert(encrypt.begin(), VL_CLI_PATH);
  ToolResult made = RunTool(encrypt, true);
  ASSERT_EQ(made.status, 0) << made.output;
  const struct {
    int signal;
    int status;
  } cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
  for (const auto& test : cases) {
    SCOPED_TRACE(strsignal(test.signal));
    CliChild child(With("info", {"--prf", "argon2id", "--pim", "1234", c}), false);
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(WaitForChildOf(child.pid())) << "no Argon2id trial started";
    const std::vector<pid_t> trial = ChildrenOf(child.pid());
    child.Signal(test.signal);
    CliRun done = child.Wait();
    EXPECT_EQ(done.status, test.status) << done.err;
    EXPECT_EQ(done.err, "Interrupted.\n");
    // The trial's process was killed and reaped by the program.
    for (pid_t t : trial) EXPECT_NE(::kill(t, 0), 0) << t;
  }
}

}  // namespace
