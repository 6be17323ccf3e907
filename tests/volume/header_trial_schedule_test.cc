// SPDX-License-Identifier: GPL-3.0-or-later
// The order and the ending of the header trials, under a schedule the test holds: the pieces
// pass a gate (XtsTrialOptions::unitGate) where the test decides which of them may go on. The
// first header to open tells the others to stop and the trials return; Argon2id comes after
// every PBKDF2 piece, one derivation at a time, and a costly one only when asked for; a stop
// request ends the trials; the workers are as many as the CPUs the process may use.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "container_fixture.h"
#include "platform/host_file.h"
#include "platform/stop_request.h"
#include "volume/xts_cipher_suite.h"
#include "volume/xts_volume.h"

namespace {

using std::chrono::milliseconds;

// What the gate saw of one piece.
struct Seen {
  XtsTrialUnit unit;
  std::thread::id thread;
};

bool IsArgon2(const XtsTrialUnit& unit) { return unit.kdf == HeaderKdf::kArgon2id; }

// Records the pieces in the order they reach the gate; `hold` decides per piece what the gate
// does before letting it go.
class Gate {
 public:
  enum class Hold { kPass, kUntilStopped, kUntilHeldBack };

  std::function<Hold(const XtsTrialUnit&)> hold = [](const XtsTrialUnit&) { return Hold::kPass; };

  void Enter(const XtsTrialUnit& unit, const std::atomic<bool>& stop) {
    Hold what;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      seen_.push_back({unit, std::this_thread::get_id()});
      what = hold(unit);
      if (what == Hold::kUntilStopped) ++heldBack_;
    }
    changed_.notify_all();
    // The deadlines only turn a hang of faulty trials into a failure; a correct run never
    // reaches them.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    if (what == Hold::kUntilStopped) {
      while (!stop.load()) {
        if (std::chrono::steady_clock::now() > deadline) {
          overdue_ = true;
          return;
        }
        std::this_thread::sleep_for(milliseconds(1));
      }
    } else if (what == Hold::kUntilHeldBack) {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!changed_.wait_until(lock, deadline, [&] { return heldBack_ > 0; })) overdue_ = true;
    }
  }

  std::vector<Seen> seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }
  int heldBack() {
    std::lock_guard<std::mutex> lock(mutex_);
    return heldBack_;
  }
  bool overdue() const { return overdue_.load(); }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Seen> seen_;
  int heldBack_ = 0;
  std::atomic<bool> overdue_{false};
};

class HeaderTrialScheduleTest : public ContainerFixture {
 protected:
  void SetUp() override {
    ContainerFixture::SetUp();
    ASSERT_TRUE(RegisterXtsCiphers());
    ClearStopRequest();
  }
  void TearDown() override {
    ClearStopRequest();
    ContainerFixture::TearDown();
  }

  // A VeraCrypt container (AES) at PIM 1 whose standard volume has `kdf` and password "outer";
  // with `withHidden` a hidden volume of the same PRF, password "hidden".
  std::string Make(HeaderKdf kdf, bool withHidden) {
    outer_ = Image(40, 0x11);
    hidden_ = Image(24, 0x77);
    BuildOptions options;
    options.containerPath = PathFor("c.hc");
    options.format = VolumeFormat::kVeraCrypt;
    auto fill = [&](VolumeSource& source, const char* password, const std::vector<uint8_t>& image) {
      source.password = password;
      source.xtsChain = FindXtsChain("AES");
      source.kdf = kdf;
      source.pim = 1;
      source.imageBytes = image;
    };
    fill(options.outer, "outer", outer_);
    options.withHidden = withHidden;
    fill(options.hidden, "hidden", hidden_);
    std::string error;
    EXPECT_TRUE(BuildContainer(options, &error)) << error;
    return options.containerPath;
  }

  // Trials of every format and PRF at PIM 1 through `gate`.
  static XtsTrialOptions Trials(Gate* gate, int threads) {
    XtsTrialOptions options;
    options.pim = 1;
    options.threads = threads;
    options.unitGate = [gate](const XtsTrialUnit& unit, const std::atomic<bool>& stop) {
      gate->Enter(unit, stop);
    };
    return options;
  }

  XtsTrialResult Try(const std::string& path, const char* password, const XtsTrialOptions& options,
                     std::unique_ptr<XtsVolumeKeys>* keys) {
    const int fd = OpenContainerFile(path);
    EXPECT_GE(fd, 0);
    std::string error;
    const XtsTrialResult result =
        TryXtsHeaders(fd, ReadAll(path).size(), reinterpret_cast<const uint8_t*>(password),
                      std::strlen(password), options, keys, &error);
    CloseFile(fd);
    return result;
  }

  std::vector<uint8_t> outer_, hidden_;
};

// The standard SHA-512 header opens while other pieces are held at the gate: they are told to
// stop (their hold ends only then) and the trials return with the opened volume, without
// waiting for their derivations. No Argon2id derivation starts.
TEST_F(HeaderTrialScheduleTest, TheFirstHeaderToOpenStopsTheOthers) {
  const std::string path = Make(HeaderKdf::kSha512, false);
  Gate gate;
  // The hidden header's SHA-512 pieces come right after the standard one's (equal cost): they
  // are held until told to stop, and the opening derivation completes only once one of them is
  // held. Every other piece runs as it comes.
  gate.hold = [](const XtsTrialUnit& unit) {
    if (unit.format != VolumeFormat::kVeraCrypt || unit.kdf != HeaderKdf::kSha512)
      return Gate::Hold::kPass;
    if (unit.hidden) return Gate::Hold::kUntilStopped;
    return unit.block == unit.blocks - 1 ? Gate::Hold::kUntilHeldBack : Gate::Hold::kPass;
  };
  std::unique_ptr<XtsVolumeKeys> keys;
  ASSERT_EQ(Try(path, "outer", Trials(&gate, 4), &keys), XtsTrialResult::kOpened);
  ASSERT_NE(keys, nullptr);
  EXPECT_EQ(keys->format, VolumeFormat::kVeraCrypt);
  EXPECT_EQ(keys->kdf, HeaderKdf::kSha512);
  EXPECT_FALSE(keys->hidden);
  EXPECT_GE(gate.heldBack(), 1);
  EXPECT_FALSE(gate.overdue()) << "a held piece was never told to stop";
  for (const Seen& seen : gate.seen()) EXPECT_FALSE(IsArgon2(seen.unit));
}

// A wrong password runs every trial: each Argon2id derivation starts after every PBKDF2 piece
// has been handed out, and they run one after the other on one thread.
TEST_F(HeaderTrialScheduleTest, Argon2idFollowsThePbkdf2PiecesOneAtATime) {
  const std::string path = Make(HeaderKdf::kArgon2id, true);
  Gate gate;
  std::unique_ptr<XtsVolumeKeys> keys;
  ASSERT_EQ(Try(path, "neither", Trials(&gate, 4), &keys), XtsTrialResult::kNoMatch);
  const std::vector<Seen> seen = gate.seen();
  size_t argon2 = 0, pbkdf2After = 0;
  std::set<std::thread::id> argon2Threads;
  for (const Seen& s : seen) {
    if (IsArgon2(s.unit)) {
      ++argon2;
      argon2Threads.insert(s.thread);
      EXPECT_EQ(s.unit.blocks, 1);
    } else if (argon2 > 0) {
      ++pbkdf2After;
    }
  }
  EXPECT_EQ(argon2, 2u);  // the standard and the hidden header
  EXPECT_EQ(pbkdf2After, 0u);
  EXPECT_EQ(argon2Threads.size(), 1u);

  // The right password opens through the Argon2id trial of the standard header.
  ASSERT_EQ(Try(path, "outer", Trials(&gate, 4), &keys), XtsTrialResult::kOpened);
  EXPECT_EQ(keys->kdf, HeaderKdf::kArgon2id);
}

// Above the cost limit (here 0 s, so PIM 1's Argon2id counts as costly) the Argon2id trials are
// made only when the PRF names Argon2id or the question, asked once after every other trial,
// is answered yes; otherwise the estimate is handed back.
TEST_F(HeaderTrialScheduleTest, CostlyArgon2idIsTriedOnlyWhenAskedFor) {
  const std::string path = Make(HeaderKdf::kArgon2id, false);
  enum class Answer { kNoQuestion, kNo, kYes };
  const struct {
    const char* name;
    bool prfArgon2;
    Answer answer;
    size_t argon2Pieces;
    int questions;
    bool skipped;
  } cases[] = {
      {"nobody to ask", false, Answer::kNoQuestion, 0, 0, true},
      {"answered no", false, Answer::kNo, 0, 1, true},
      {"answered yes", false, Answer::kYes, 2, 1, false},
      {"--prf argon2id", true, Answer::kNoQuestion, 2, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Gate gate;
    XtsTrialOptions options = Trials(&gate, 4);
    options.veraCrypt = true;
    options.trueCrypt = false;
    options.slowArgon2Seconds = 0;
    if (c.prfArgon2) options.kdf = &HeaderKdfDetails(HeaderKdf::kArgon2id);
    int questions = 0;
    double asked = 0;
    size_t piecesBeforeQuestion = 0;
    if (c.answer != Answer::kNoQuestion) {
      options.allowSlowArgon2 = [&](double seconds) {
        ++questions;
        asked = seconds;
        piecesBeforeQuestion = gate.seen().size();
        return c.answer == Answer::kYes;
      };
    }
    double skipped = 0;
    options.skippedArgon2Seconds = &skipped;
    std::unique_ptr<XtsVolumeKeys> keys;
    ASSERT_EQ(Try(path, "neither", options, &keys), XtsTrialResult::kNoMatch);
    size_t argon2 = 0, pbkdf2 = 0;
    for (const Seen& s : gate.seen()) ++(IsArgon2(s.unit) ? argon2 : pbkdf2);
    EXPECT_EQ(argon2, c.argon2Pieces);
    EXPECT_EQ(questions, c.questions);
    const double estimate = Argon2Seconds(VeraCryptArgon2Cost(1));
    if (questions > 0) {
      EXPECT_DOUBLE_EQ(asked, estimate);
      EXPECT_EQ(piecesBeforeQuestion, pbkdf2);  // asked once every PBKDF2 piece had run
    }
    EXPECT_DOUBLE_EQ(skipped, c.skipped ? estimate : 0.0);
  }
}

// A stop request (a signal's handler, the window's Cancel) while pieces are under way ends the
// trials: the held pieces are told to stop and the result says so.
TEST_F(HeaderTrialScheduleTest, AStopRequestEndsTheTrials) {
  const std::string path = Make(HeaderKdf::kSha512, false);
  for (bool argon2 : {false, true}) {
    SCOPED_TRACE(argon2 ? "during Argon2id" : "during PBKDF2");
    ClearStopRequest();
    Gate gate;
    gate.hold = [argon2](const XtsTrialUnit& unit) {
      if (IsArgon2(unit) != argon2) return Gate::Hold::kPass;
      RequestStop(15);
      return Gate::Hold::kUntilStopped;
    };
    XtsTrialOptions options = Trials(&gate, 4);
    if (argon2) options.kdf = &HeaderKdfDetails(HeaderKdf::kArgon2id);
    std::unique_ptr<XtsVolumeKeys> keys;
    EXPECT_EQ(Try(path, "outer", options, &keys), XtsTrialResult::kStopped);
    EXPECT_EQ(keys, nullptr);
    EXPECT_GE(gate.heldBack(), 1);
    EXPECT_FALSE(gate.overdue());
  }
}

// Without a thread count the trials start one worker per CPU the process may use: a caller
// restricted to two CPUs (as by taskset) gets two workers, not one per CPU of the machine.
TEST_F(HeaderTrialScheduleTest, WorkersFollowTheUsableCpus) {
  const std::string path = Make(HeaderKdf::kSha512, true);
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  ASSERT_GE(CPU_COUNT(&all), 3) << "needs a machine of three CPUs or more";
  Gate gate;
  // Each piece waits a little for a third worker to show up; with two there is none.
  std::mutex mutex;
  std::condition_variable changed;
  std::set<std::thread::id> threads;
  XtsTrialOptions options = Trials(&gate, 0);
  options.veraCrypt = true;
  options.trueCrypt = false;
  options.kdf = &HeaderKdfDetails(HeaderKdf::kSha256);  // 6 blocks a header, 12 pieces
  options.unitGate = [&](const XtsTrialUnit&, const std::atomic<bool>&) {
    std::unique_lock<std::mutex> lock(mutex);
    threads.insert(std::this_thread::get_id());
    changed.notify_all();
    changed.wait_for(lock, milliseconds(100), [&] { return threads.size() > 2; });
  };
  XtsTrialResult result = XtsTrialResult::kFailed;
  std::thread restricted([&] {
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, added = 0; cpu < CPU_SETSIZE && added < 2; ++cpu) {
      if (CPU_ISSET(cpu, &all)) {
        CPU_SET(cpu, &two);
        ++added;
      }
    }
    if (sched_setaffinity(0, sizeof two, &two) != 0) return;
    std::unique_ptr<XtsVolumeKeys> keys;
    result = Try(path, "neither", options, &keys);
  });
  restricted.join();
  EXPECT_EQ(result, XtsTrialResult::kNoMatch);
  EXPECT_EQ(threads.size(), 2u);
}

}  // namespace
