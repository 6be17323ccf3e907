// SPDX-License-Identifier: GPL-3.0-or-later
// A one-way signal between two threads, for tests that set the schedule: Wait returns once
// Open has been called (at once when it already was).
#pragma once
#include <condition_variable>
#include <mutex>

class Latch {
 public:
  void Open() {
    std::lock_guard<std::mutex> hold(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait(hold, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};
