// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/piece_worker.h"

#include <system_error>
#include <utility>

#include "platform/signal_free_thread.h"

PieceWorker::PieceWorker(bool threaded) {
  if (!threaded) return;
  try {
    thread_ = SignalFreeThread([this] { Serve(); });
  } catch (const std::system_error&) {
    // No thread: the jobs run on the caller's, one after the other, as they would anyway.
  }
}

PieceWorker::~PieceWorker() {
  if (!thread_.joinable()) return;
  {
    MutexHold hold(mutex_);
    hold.Wait(changed_, [this]() VL_REQUIRES(mutex_) { return !busy_; });
    ending_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void PieceWorker::Start(std::function<void()> job) {
  if (!thread_.joinable()) {
    job();
    return;
  }
  {
    MutexHold hold(mutex_);
    job_ = std::move(job);
    busy_ = true;
  }
  changed_.notify_all();
}

void PieceWorker::Wait() {
  if (!thread_.joinable()) return;
  MutexHold hold(mutex_);
  hold.Wait(changed_, [this]() VL_REQUIRES(mutex_) { return !busy_; });
}

void PieceWorker::Serve() {
  MutexHold hold(mutex_);
  for (;;) {
    hold.Wait(changed_, [this]() VL_REQUIRES(mutex_) { return busy_ || ending_; });
    if (!busy_) return;
    std::function<void()> job = std::move(job_);
    hold.Unlock();
    job();
    hold.Lock();
    busy_ = false;
    changed_.notify_all();
  }
}
