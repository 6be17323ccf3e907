// SPDX-License-Identifier: GPL-3.0-or-later
// The hand-over between the mount's loop and the write-behind worker, played on a schedule the
// test controls. Requests arrive in two receive buffers by turns, as FolderMount::Serve receives
// them, and a write is handed over with its hold of the engine lock, as the mount's write request
// does. The schedule keeps the loop as far ahead as the protocol lets it get: a handed write reads
// its bytes only once the loop cannot go on without it, and the worker, after releasing the lock
// of a write, waits until the loop has handed the next write (or has to wait itself, or is done).
// Each write must read the bytes of its own request. And the engine lock knows who holds it.
#include "mount/write_behind.h"

#include <gtest/gtest.h>

#include <climits>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "mount/folder_mount.h"
#include "tests/support/test_bytes.h"

namespace {

constexpr size_t kRequest = 4096;

// Plays `schedule`, one letter a request: 'W' a write whose bytes lie in its receive buffer,
// 'S' a write whose bytes lie elsewhere (copied into the worker's spare buffer), 'L' a request
// that takes no lock (opening a folder, say) and only occupies its receive buffer.
class ScheduledLoop {
 public:
  explicit ScheduledLoop(const std::string& schedule)
      : schedule_(schedule), bytes_(schedule.size()) {
    behind_ = std::make_unique<WriteBehind>();
    behind_->SetHooks([this] { AfterRelease(); }, [this] { LoopWaits(); });
  }

  // Runs the schedule on the calling thread, lets the last writes be made and ends the worker.
  void Run() {
    for (size_t r = 0; r < schedule_.size(); ++r) {
      uint8_t* buffer = buffers_[r % 2];
      behind_->WaitUntilFree(buffer);
      {
        std::lock_guard<std::mutex> hold(mutex_);
        loopWaiting_ = false;
      }
      const std::string bytes = Request(r);
      std::memcpy(buffer, bytes.data(), kRequest);  // the request arrives
      if (schedule_[r] == 'L') continue;
      const uint8_t* source = buffer;
      if (schedule_[r] == 'S')
        source = static_cast<uint8_t*>(std::memcpy(behind_->Spare(), buffer, kRequest));
      EngineHold engine = EngineHold::TryForLoop(&lock_, EngineLock::Use::kMayChange);
      if (!engine) {
        OpenPendingWrite();
        engine = EngineHold::ForLoop(&lock_);
        ASSERT_TRUE(engine);
      }
      int write = 0;
      {
        std::lock_guard<std::mutex> hold(mutex_);
        write = handed_;
      }
      behind_->Hand(
          std::move(engine), [this, write, r, source] { Make(write, r, source); }, source);
      // Goes on once the worker has taken the write up (and so is done with the one before).
      std::unique_lock<std::mutex> hold(mutex_);
      ++handed_;
      changed_.notify_all();
      changed_.wait(hold, [this] { return started_ >= handed_; });
    }
    {
      std::lock_guard<std::mutex> hold(mutex_);
      finished_ = true;
      opened_ = INT_MAX;
    }
    changed_.notify_all();
    behind_.reset();  // makes the pending write first
  }

  // The bytes request `r` carries.
  static std::string Request(size_t r) {
    return PatternBytes(kRequest, static_cast<uint32_t>(r + 1));
  }
  // What the write of request `r` read.
  const std::string& Made(size_t r) const { return bytes_[r]; }
  // Whether the lock is free now.
  bool LockFree() {
    if (!lock_.TryAcquireForLoop(EngineLock::Use::kReadsOnly)) return false;
    lock_.Release();
    return true;
  }

 private:
  // The worker's part of the write numbered `write` (in the order handed), for request `r`.
  void Make(int write, size_t r, const uint8_t* source) {
    std::unique_lock<std::mutex> hold(mutex_);
    started_ = write + 1;
    changed_.notify_all();
    changed_.wait(hold, [&] { return opened_ >= write; });
    hold.unlock();
    bytes_[r].assign(reinterpret_cast<const char*>(source), kRequest);
    hold.lock();
    made_ = write + 1;
  }
  // The loop cannot go on until the pending write is made.
  void OpenPendingWrite() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      opened_ = handed_ - 1;
    }
    changed_.notify_all();
  }
  void LoopWaits() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      loopWaiting_ = true;
    }
    OpenPendingWrite();
  }
  void AfterRelease() {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait(hold, [this] { return handed_ > made_ || loopWaiting_ || finished_; });
  }

  const std::string schedule_;
  uint8_t buffers_[2][kRequest] = {};
  std::vector<std::string> bytes_;  // by request; written by the worker, read after it ended
  EngineLock lock_;
  std::unique_ptr<WriteBehind> behind_;

  std::mutex mutex_;
  std::condition_variable changed_;
  int handed_ = 0;   // writes handed over
  int started_ = 0;  // writes the worker has taken up
  int made_ = 0;     // writes that have read their bytes
  int opened_ = -1;  // writes numbered up to this one may read their bytes
  bool loopWaiting_ = false;
  bool finished_ = false;
};

struct ScheduleCase {
  const char* name;
  const char* schedule;
};
void PrintTo(const ScheduleCase& c, std::ostream* os) { *os << c.schedule; }

class WriteBehindScheduleTest : public ::testing::TestWithParam<ScheduleCase> {};

TEST_P(WriteBehindScheduleTest, EveryWriteReadsItsOwnRequest) {
  ScheduledLoop loop(GetParam().schedule);
  loop.Run();
  const std::string schedule = GetParam().schedule;
  for (size_t r = 0; r < schedule.size(); ++r) {
    if (schedule[r] == 'L') continue;
    EXPECT_TRUE(loop.Made(r) == ScheduledLoop::Request(r))
        << "request " << r << " of " << schedule << " was written with other bytes";
  }
  EXPECT_TRUE(loop.LockFree()) << "the last write kept the engine lock";
}

// A write whose mark the previous write's worker cleared shows once the loop comes round to its
// buffer again without needing the lock first: a lock-free request two places after it.
const ScheduleCase kSchedules[] = {
    {"WritesBackToBack", "WWWWW"},
    {"ALockFreeRequestAfterTwoWrites", "WWLW"},
    {"TwoLockFreeRequestsAfterTwoWrites", "WWLL"},
    {"EachWriteWaitsForItsOwnBuffer", "WLWLWLW"},
    {"WritesFromTheSpareBuffers", "SSSSS"},
    {"SpareAndRequestBuffersMixed", "WSLWWLLSWLWWL"},
};

INSTANTIATE_TEST_SUITE_P(Schedules, WriteBehindScheduleTest, ::testing::ValuesIn(kSchedules),
                         [](const auto& info) { return std::string(info.param.name); });

// A release or a pass by a thread without the hold would let two threads use the engine at once.
struct MisuseCase {
  const char* name;
  void (*misuse)(EngineLock& lock);
};
void PrintTo(const MisuseCase& c, std::ostream* os) { *os << c.name; }

void ReleaseUnheld(EngineLock& lock) { lock.Release(); }
void ReleaseFromAnotherThread(EngineLock& lock) {
  ASSERT_TRUE(lock.AcquireForLoop());
  std::thread([&] { lock.Release(); }).join();
}
void ReleaseAfterPassing(EngineLock& lock) {
  ASSERT_TRUE(lock.AcquireForLoop());
  std::thread other([] {});
  lock.PassTo(other.get_id());
  other.join();
  lock.Release();
}
void PassUnheld(EngineLock& lock) { lock.PassTo(std::this_thread::get_id()); }
void PassFromAnotherThread(EngineLock& lock) {
  lock.Acquire();
  std::thread([&] { lock.PassTo(std::this_thread::get_id()); }).join();
}
void PassNested(EngineLock& lock) {
  lock.Acquire();
  lock.Acquire();
  std::thread other([] {});
  lock.PassTo(other.get_id());
  other.join();
}

const MisuseCase kMisuses[] = {
    {"ReleaseUnheld", ReleaseUnheld},
    {"ReleaseFromAnotherThread", ReleaseFromAnotherThread},
    {"ReleaseAfterPassing", ReleaseAfterPassing},
    {"PassUnheld", PassUnheld},
    {"PassFromAnotherThread", PassFromAnotherThread},
    {"PassNested", PassNested},
};

class EngineLockMisuseTest : public ::testing::TestWithParam<MisuseCase> {};

TEST_P(EngineLockMisuseTest, StopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        EngineLock lock;
        GetParam().misuse(lock);
      },
      "the engine lock was (released|passed on) by a thread that does not hold it");
}

INSTANTIATE_TEST_SUITE_P(Misuses, EngineLockMisuseTest, ::testing::ValuesIn(kMisuses),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EngineLockTest, APassedHoldIsReleasedByItsNewOwner) {
  EngineLock lock;
  ASSERT_TRUE(lock.AcquireForLoop());
  const uint64_t changes = lock.Changes();
  std::mutex mutex;
  std::condition_variable passed;
  bool ready = false;
  std::thread owner([&] {
    std::unique_lock<std::mutex> hold(mutex);
    passed.wait(hold, [&] { return ready; });
    lock.Release();
  });
  lock.PassTo(owner.get_id());
  EXPECT_FALSE(lock.TryAcquireForLoop(EngineLock::Use::kReadsOnly)) << "a passed hold still holds";
  {
    std::lock_guard<std::mutex> hold(mutex);
    ready = true;
  }
  passed.notify_one();
  owner.join();
  ASSERT_TRUE(lock.TryAcquireForLoop(EngineLock::Use::kReadsOnly));
  lock.Release();
  EXPECT_EQ(lock.Changes(), changes) << "a hold for reading counts as none that may change";
}

}  // namespace
