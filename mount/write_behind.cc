// SPDX-License-Identifier: GPL-3.0-or-later
#include "mount/write_behind.h"

#include <utility>

#include "mount/folder_mount.h"
#include "platform/signal_free_thread.h"

WriteBehind::WriteBehind() {
  thread_ = SignalFreeThread([this] { Serve(); });
}

WriteBehind::~WriteBehind() {
  {
    MutexHold hold(mutex_);
    ending_ = true;
  }
  handed_.notify_one();
  thread_.join();
}

uint8_t* WriteBehind::Spare() {
  SecureBuffer& spare = spares_[spare_];
  if (spare.size() == 0) spare.Reset(kLargest);
  return spare.data();
}

void WriteBehind::Hand(EngineHold engine, std::function<void()> write, const void* source) {
  if (source == spares_[spare_].data()) spare_ ^= 1;
  EngineHold passed = std::move(engine).PassTo(thread_.get_id());
  {
    MutexHold hold(mutex_);
    write_ = std::move(write);
    hold_ = std::move(passed);
    source_ = source;
  }
  handed_.notify_one();
}

void WriteBehind::WaitUntilFree(const void* source) {
  MutexHold hold(mutex_);
  if (waiting_ && source_ != nullptr && source_ == source) {
    hold.Unlock();
    waiting_();
    hold.Lock();
  }
  hold.Wait(done_, [&]() VL_REQUIRES(mutex_) { return source_ == nullptr || source_ != source; });
}

void WriteBehind::SetHooks(std::function<void()> released, std::function<void()> waiting) {
  MutexHold hold(mutex_);
  released_ = std::move(released);
  waiting_ = std::move(waiting);
}

void WriteBehind::Serve() {
  MutexHold hold(mutex_);
  for (;;) {
    // A handed write is made before the worker ends, so nothing answered is dropped.
    hold.Wait(handed_, [this]() VL_REQUIRES(mutex_) { return write_ != nullptr || ending_; });
    if (write_ == nullptr) return;
    std::function<void()> write = std::move(write_);
    write_ = nullptr;
    EngineHold engine = std::move(hold_);
    hold.Unlock();
    write();
    hold.Lock();
    source_ = nullptr;
    done_.notify_all();
    hold.Unlock();
    // Released only once the buffer is marked free: the loop may hand the next write the moment
    // the lock is free, and a mark cleared after that would be the next write's.
    engine.Release();
    if (released_) released_();
    hold.Lock();
  }
}
