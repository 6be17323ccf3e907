#include "platform/piece_worker.h"

#include <signal.h>

#include <system_error>
#include <utility>

PieceWorker::PieceWorker(bool threaded) {
  if (!threaded) return;
  // The new thread inherits the mask in force when it is made.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  try {
    thread_ = std::thread(&PieceWorker::Serve, this);
  } catch (const std::system_error&) {
    // No thread: the jobs run on the caller's, one after the other, as they would anyway.
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

PieceWorker::~PieceWorker() {
  if (!thread_.joinable()) return;
  {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait(hold, [this] { return !busy_; });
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
    std::lock_guard<std::mutex> hold(mutex_);
    job_ = std::move(job);
    busy_ = true;
  }
  changed_.notify_all();
}

void PieceWorker::Wait() {
  if (!thread_.joinable()) return;
  std::unique_lock<std::mutex> hold(mutex_);
  changed_.wait(hold, [this] { return !busy_; });
}

void PieceWorker::Serve() {
  std::unique_lock<std::mutex> hold(mutex_);
  for (;;) {
    changed_.wait(hold, [this] { return busy_ || ending_; });
    if (!busy_) return;
    std::function<void()> job = std::move(job_);
    hold.unlock();
    job();
    hold.lock();
    busy_ = false;
    changed_.notify_all();
  }
}
