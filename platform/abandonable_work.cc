// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/abandonable_work.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include "platform/secure_buffer.h"
#include "platform/signal_free_thread.h"

namespace {

constexpr auto kLookInterval = std::chrono::milliseconds(20);

// Shared by the caller and the work's thread; the last of them to let go frees it.
struct Work {
  explicit Work(size_t bytes) : result(bytes) {}
  std::function<bool(uint8_t*, const std::atomic<bool>&)> body;
  std::atomic<bool> cancel{false};
  SecureBuffer result;
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;  // guarded by mutex
  bool ok = false;    // guarded by mutex
};

}  // namespace

AbandonableResult RunAbandonable(
    std::function<bool(uint8_t* result, const std::atomic<bool>& cancel)> work, uint8_t* out,
    size_t bytes, const std::function<bool()>& stopped) {
  if (stopped()) return AbandonableResult::kStopped;
  auto shared = std::make_shared<Work>(bytes);
  shared->body = std::move(work);
  try {
    SignalFreeThread([shared] {
      const bool ok = shared->body(shared->result.data(), shared->cancel);
      shared->body = nullptr;  // what the work owned goes now, on its own thread
      {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->done = true;
        shared->ok = ok;
      }
      shared->ended.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return AbandonableResult::kFailed;
  }
  std::unique_lock<std::mutex> lock(shared->mutex);
  for (;;) {
    if (shared->ended.wait_for(lock, kLookInterval, [&] { return shared->done; })) break;
    lock.unlock();
    const bool stop = stopped();
    lock.lock();
    if (stop && !shared->done) {
      shared->cancel = true;
      return AbandonableResult::kStopped;
    }
  }
  if (!shared->ok) return AbandonableResult::kFailed;
  std::copy(shared->result.data(), shared->result.data() + bytes, out);
  shared->result.Wipe();
  return AbandonableResult::kDone;
}
