// SPDX-License-Identifier: GPL-3.0-or-later
// Work that a stop abandons: its bytes come back, a failure is a failure, and a stop returns at
// once while the work, told to cancel, ends by itself.
#include "platform/abandonable_work.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

namespace {

TEST(AbandonableWork, ResultsFailuresAndStops) {
  enum class Work { kFills, kReturnsFalse, kRunsUntilCancelled };
  const struct {
    const char* name;
    Work work;
    int stopAtLook;  // the look at the stop predicate that says stop; 0 = never
    AbandonableResult expected;
    bool runs;
  } cases[] = {
      {"fills its bytes", Work::kFills, 0, AbandonableResult::kDone, true},
      {"returns false", Work::kReturnsFalse, 0, AbandonableResult::kFailed, true},
      {"runs until cancelled, stopped at the third look", Work::kRunsUntilCancelled, 3,
       AbandonableResult::kStopped, true},
      {"stopped before it starts", Work::kFills, 1, AbandonableResult::kStopped, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t out[100];
    std::memset(out, 0xEE, sizeof out);
    int looks = 0;
    // What the work saw, kept alive by the work itself as it may outlive the call.
    struct Seen {
      std::atomic<bool> ran{false}, cancelled{false}, ended{false};
    };
    auto seen = std::make_shared<Seen>();
    const AbandonableResult result = RunAbandonable(
        [work = c.work, seen](uint8_t* bytes, const std::atomic<bool>& cancel) {
          seen->ran = true;
          bool ok = false;
          if (work == Work::kFills) {
            for (int i = 0; i < 100; ++i) bytes[i] = static_cast<uint8_t>(i * 3);
            ok = true;
          } else if (work == Work::kRunsUntilCancelled) {
            while (!cancel.load()) std::this_thread::yield();
            seen->cancelled = true;
          }
          seen->ended = true;
          return ok;
        },
        out, sizeof out, [&] { return ++looks == c.stopAtLook; });
    EXPECT_EQ(result, c.expected);
    if (c.stopAtLook > 0) EXPECT_EQ(looks, c.stopAtLook);
    for (int i = 0; i < 100; ++i) {
      // Written only when done; untouched otherwise.
      ASSERT_EQ(out[i], result == AbandonableResult::kDone ? static_cast<uint8_t>(i * 3) : 0xEE)
          << i;
    }
    if (!c.runs) {
      EXPECT_FALSE(seen->ran.load());
      continue;
    }
    // The abandoned work is told to cancel and ends; the deadline only turns a fault into a
    // failure.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!seen->ended.load() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(seen->ended.load());
    EXPECT_EQ(seen->cancelled.load(), c.work == Work::kRunsUntilCancelled);
  }
}

}  // namespace
