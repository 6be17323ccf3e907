// SPDX-License-Identifier: GPL-3.0-or-later
// A thread beside a copy loop that runs one job at a time, so that the loop can fill the next
// piece while the previous one is written (or write one while the next is read). The thread
// blocks every signal: signals, and so stop requests, still reach the loop's own thread. Without
// a thread (not asked for, or none could be started) every job runs at once on the caller's.
#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/guarded_mutex.h"

class PieceWorker {
 public:
  explicit PieceWorker(bool threaded);
  // Waits for the running job and ends the thread.
  ~PieceWorker();
  PieceWorker(const PieceWorker&) = delete;
  PieceWorker& operator=(const PieceWorker&) = delete;

  // Runs `job`; the one started before must have been waited for. Whatever the job writes is
  // the caller's to read after Wait.
  void Start(std::function<void()> job);
  // Returns once the job started last has returned (at once when none runs).
  void Wait();

 private:
  void Serve();

  GuardedMutex mutex_;
  std::condition_variable changed_;
  std::function<void()> job_ VL_GUARDED_BY(mutex_);
  bool busy_ VL_GUARDED_BY(mutex_) = false;
  bool ending_ VL_GUARDED_BY(mutex_) = false;
  std::thread thread_;
};
