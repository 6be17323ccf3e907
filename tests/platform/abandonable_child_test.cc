// Work in a child process: its bytes come back, a failure or a death is a failure, and a stop
// kills the child however long its own step is.
#include "platform/abandonable_child.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

TEST(AbandonableChild, ResultsFailuresAndStops) {
  enum class Work { kFills, kReturnsFalse, kDies, kNeverEnds };
  const struct {
    const char* name;
    Work work;
    int stopAtLook;  // the look at the stop predicate that says stop; 0 = never
    ChildWorkResult expected;
  } cases[] = {
      {"fills its bytes", Work::kFills, 0, ChildWorkResult::kDone},
      {"returns false", Work::kReturnsFalse, 0, ChildWorkResult::kFailed},
      {"dies", Work::kDies, 0, ChildWorkResult::kFailed},
      {"never ends, stopped at the third look", Work::kNeverEnds, 3, ChildWorkResult::kStopped},
      {"stopped before it starts", Work::kFills, 1, ChildWorkResult::kStopped},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t out[100];
    std::memset(out, 0xEE, sizeof out);
    int looks = 0;
    const ChildWorkResult result = RunAbandonable(
        [&](uint8_t* bytes) {
          switch (c.work) {
            case Work::kFills:
              for (int i = 0; i < 100; ++i) bytes[i] = static_cast<uint8_t>(i * 3);
              return true;
            case Work::kReturnsFalse:
              return false;
            case Work::kDies:
              raise(SIGKILL);
              return true;
            case Work::kNeverEnds:
              for (;;) pause();
          }
          return false;
        },
        out, sizeof out, [&] { return ++looks == c.stopAtLook; });
    EXPECT_EQ(result, c.expected);
    if (c.stopAtLook > 0) EXPECT_EQ(looks, c.stopAtLook);
    for (int i = 0; i < 100; ++i) {
      // Written only when done; untouched otherwise.
      ASSERT_EQ(out[i], result == ChildWorkResult::kDone ? static_cast<uint8_t>(i * 3) : 0xEE) << i;
    }
  }
}

}  // namespace
