#include "container/write_behind.h"

#include <utility>

#include "container/folder_mount.h"

WriteBehind::WriteBehind() : buffers_{SecureBuffer(kLargest), SecureBuffer(kLargest)} {
  thread_ = std::thread([this] { Serve(); });
}

WriteBehind::~WriteBehind() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    ending_ = true;
  }
  handed_.notify_one();
  thread_.join();
}

uint8_t* WriteBehind::Spare() { return buffers_[spare_].data(); }

void WriteBehind::Hand(EngineLock* lock, std::function<void()> write) {
  spare_ ^= 1;
  lock->PassTo(thread_.get_id());
  {
    std::lock_guard<std::mutex> hold(mutex_);
    write_ = std::move(write);
    lock_ = lock;
  }
  handed_.notify_one();
}

void WriteBehind::Serve() {
  std::unique_lock<std::mutex> hold(mutex_);
  for (;;) {
    // A handed write is made before the worker ends, so nothing answered is dropped.
    handed_.wait(hold, [this] { return write_ != nullptr || ending_; });
    if (write_ == nullptr) return;
    std::function<void()> write = std::move(write_);
    write_ = nullptr;
    EngineLock* lock = lock_;
    hold.unlock();
    write();
    lock->Release();
    hold.lock();
  }
}
