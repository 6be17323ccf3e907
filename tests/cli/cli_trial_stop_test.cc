// SPDX-License-Identifier: GPL-3.0-or-later
// vaultlens-cli stopped by SIGINT or SIGTERM inside an Argon2id header trial: at PIM 1234 one
// trial takes half an hour and 1 GiB. The signal is sent once the program's memory has grown past
// 200 MiB, which only the derivation fills, so the program is provably inside the trial; it ends
// with the signal's status and says "Interrupted." once.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/cli_support.h"
#include "tests/support/fat_images.h"

namespace {

// Resident memory of process `pid` in KiB, from /proc; 0 when it cannot be read.
long ResidentKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// Waits until `pid` holds more than `kib`; the deadline only turns a fault into a failure.
bool WaitForResident(pid_t pid, long kib) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    if (ResidentKiB(pid) > kib) return true;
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
    ASSERT_TRUE(WaitForResident(child.pid(), 200 * 1024)) << "no Argon2id trial under way";
    child.Signal(test.signal);
    // A program that goes on with the trial is killed after a while so that the test fails
    // instead of waiting half an hour; a correct one has ended long before.
    std::atomic<bool> ended{false}, killed{false};
    std::thread watchdog([&] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!ended.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (!ended.load()) {
        killed = true;
        child.Signal(SIGKILL);
      }
    });
    CliRun done = child.Wait();
    ended = true;
    watchdog.join();
    EXPECT_FALSE(killed.load()) << "the signal did not end the trial";
    EXPECT_EQ(done.status, test.status) << done.err;
    EXPECT_EQ(done.err, "vaultlens-cli: Interrupted.\n");
  }
}

}  // namespace
