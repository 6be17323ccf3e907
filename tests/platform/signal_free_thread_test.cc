// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/signal_free_thread.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "platform/piece_worker.h"

namespace {

sigset_t CurrentMask() {
  sigset_t mask;
  sigemptyset(&mask);
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return mask;
}

// The worker threads beside the copy loops and the mount's loop block every signal the process
// may be sent, and making one leaves the caller's own mask as it was.
TEST(SignalFreeThreadTest, WorkersBlockTheProcessSignalsAndTheCallerKeepsItsMask) {
  const int kSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGUSR1};
  const sigset_t before = CurrentMask();
  sigset_t seen;
  std::thread thread = SignalFreeThread([&seen] { seen = CurrentMask(); });
  thread.join();
  for (int signal : kSignals) EXPECT_EQ(sigismember(&seen, signal), 1) << signal;

  {
    PieceWorker worker(true);
    worker.Start([&seen] { seen = CurrentMask(); });
    worker.Wait();
  }
  for (int signal : kSignals) EXPECT_EQ(sigismember(&seen, signal), 1) << signal;

  const sigset_t after = CurrentMask();
  for (int signal : kSignals) EXPECT_EQ(sigismember(&after, signal), sigismember(&before, signal));
}

}  // namespace
