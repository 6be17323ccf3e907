// SPDX-License-Identifier: GPL-3.0-or-later
// The notices of changes made outside the mount's requests, and the engine lock's hook that
// sends them, with every interleaving that matters forced by latches (no sleeps, no timing):
// a note made while notices go out is kept for the next send; a detach waits for a send under
// way and nothing goes out after it; the hook runs once the front end's outermost hold has
// ended, with the lock free, never after the loop's holds; removing the hook waits for a run of
// it under way.
#include "mount/kernel_notices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "container/engine_lock.h"
#include "tests/support/latch.h"

namespace {

TEST(KernelNotices, SendsEveryNotedPathOnceAndKeepsNotesMadeDuringASend) {
  std::mutex sentMutex;
  std::vector<std::string> sent;
  Latch sending, goOn;
  KernelNotices notices(
      [&](const std::string& path) {
        sending.Open();
        goOn.Wait();
        std::lock_guard<std::mutex> hold(sentMutex);
        sent.push_back(path);
      },
      60, [] { return 0.0; });
  notices.Note("/docs/report.txt");
  notices.Note("/docs/report.txt");  // noted twice, sent once
  size_t first = 0;
  std::thread frontEnd([&] { first = notices.SendAll(); });
  sending.Wait();               // the send is under way, holding its path
  notices.Note("/ledger.bin");  // the loop notes without waiting for the send
  EXPECT_EQ(notices.Noted(), 1u);
  goOn.Open();
  frontEnd.join();
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(notices.SendAll(), 1u);
  EXPECT_EQ(notices.SendAll(), 0u);
  EXPECT_EQ(sent, (std::vector<std::string>{"/docs/report.txt", "/ledger.bin"}));
}

TEST(KernelNotices, DetachWaitsForASendUnderWayAndStopsEveryLaterOne) {
  std::atomic<int> sends{0};
  std::atomic<bool> detached{false};
  Latch sending, detaching, goOn;
  KernelNotices notices(
      [&](const std::string&) {
        sending.Open();
        goOn.Wait();
        EXPECT_FALSE(detached.load());  // the detach has not returned while this send runs
        ++sends;
      },
      60, [] { return 0.0; });
  notices.Note("/a");
  std::thread frontEnd([&] { notices.SendAll(); });
  sending.Wait();
  std::thread stopper([&] {
    detaching.Open();
    notices.Detach();
    detached = true;
  });
  detaching.Wait();
  goOn.Open();
  frontEnd.join();
  stopper.join();
  EXPECT_TRUE(detached.load());
  notices.Note("/b");
  EXPECT_EQ(notices.SendAll(), 0u);
  EXPECT_EQ(sends.load(), 1);
}

// A note is kept at least as long as the kernel keeps the answer (`keep` seconds after the
// note), and dropped once two generations have passed, so the notes of a mount without changes
// from the front end do not grow without end.
TEST(KernelNotices, KeepsANoteForTheKernelsTimeAndNoLonger) {
  double now = 0;
  std::set<std::string> sent;
  KernelNotices notices([&](const std::string& path) { sent.insert(path); }, 60,
                        [&] { return now; });
  struct Step {
    double at;
    const char* note;  // null: none
    size_t noted;      // afterwards
  } steps[] = {
      {0, "/a", 1},        {59, "/b", 2},  // one generation
      {60, "/c", 3},                       // a new one; /a and /b are kept, /a until 60 s after it
      {119, nullptr, 3},   {120, nullptr, 1},  // /a and /b go with their generation; /c stays
      {179.5, nullptr, 1}, {180, nullptr, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.at);
    now = step.at;
    if (step.note != nullptr) notices.Note(step.note);
    EXPECT_EQ(notices.Noted(), step.noted);
  }
  now = 200;
  notices.Note("/d");
  now = 230;
  notices.Note("/e");
  now = 250;
  EXPECT_EQ(notices.SendAll(), 2u);
  EXPECT_EQ(sent, (std::set<std::string>{"/d", "/e"}));
}

TEST(EngineLockHook, RunsAfterTheFrontEndsOutermostHoldWithTheLockFree) {
  EngineLock lock;
  std::vector<std::string> runs;
  lock.SetFrontEndReleaseHook([&] {
    // The lock is free: the loop could take it now.
    EngineHold probe = EngineHold::TryForLoop(&lock, EngineLock::Use::kReadsOnly);
    runs.push_back(probe ? "free" : "held");
  });
  lock.Acquire();
  lock.Acquire();  // nested: the inner release runs nothing
  lock.Release();
  EXPECT_TRUE(runs.empty());
  lock.Release();
  EXPECT_EQ(runs, (std::vector<std::string>{"free"}));
  {
    EngineHold loop = EngineHold::ForLoop(&lock);  // the loop's own holds run nothing
    ASSERT_TRUE(loop);
  }
  EXPECT_EQ(runs.size(), 1u);
  lock.SetFrontEndReleaseHook(nullptr);
  lock.Acquire();
  lock.Release();
  EXPECT_EQ(runs.size(), 1u);
}

TEST(EngineLockHook, RemovingTheHookWaitsForARunUnderWay) {
  EngineLock lock;
  Latch running, removing, goOn;
  std::atomic<bool> removed{false};
  lock.SetFrontEndReleaseHook([&] {
    running.Open();
    goOn.Wait();
    EXPECT_FALSE(removed.load());
  });
  std::thread frontEnd([&] {
    lock.Acquire();
    lock.Release();  // runs the hook
  });
  running.Wait();
  std::thread stopper([&] {
    removing.Open();
    lock.SetFrontEndReleaseHook(nullptr);
    removed = true;
  });
  removing.Wait();
  goOn.Open();
  frontEnd.join();
  stopper.join();
  EXPECT_TRUE(removed.load());
}

}  // namespace
