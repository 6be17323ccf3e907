// SPDX-License-Identifier: GPL-3.0-or-later
#include "container/engine_lock.h"

#include <cstdio>
#include <cstdlib>

namespace {

// A hold given up or passed on by a thread that does not have it: the engine would be used by
// two threads at once from here on, so the process stops rather than go on.
[[noreturn]] void HoldMisused(const char* what) {
  std::fprintf(stderr, "vaultlens: the engine lock was %s by a thread that does not hold it\n",
               what);
  std::abort();
}

}  // namespace

void EngineLock::Acquire() {
  std::unique_lock<std::mutex> hold(mutex_);
  const std::thread::id self = std::this_thread::get_id();
  if (depth_ > 0 && owner_ == self) {
    ++depth_;
    return;
  }
  released_.wait(hold, [this] { return depth_ == 0; });
  owner_ = self;
  depth_ = 1;
  ++changes_;
}

void EngineLock::Release() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (depth_ == 0 || owner_ != std::this_thread::get_id()) HoldMisused("released");
  if (--depth_ == 0) {
    owner_ = std::thread::id();
    released_.notify_all();
  }
}

bool EngineLock::AcquireForLoop(Use use) {
  std::unique_lock<std::mutex> hold(mutex_);
  released_.wait(hold, [this] { return depth_ == 0 || stopping_; });
  if (stopping_) return false;
  owner_ = std::this_thread::get_id();
  depth_ = 1;
  if (use == Use::kMayChange) ++changes_;
  return true;
}

bool EngineLock::TryAcquireForLoop(Use use) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (depth_ != 0 || stopping_) return false;
  owner_ = std::this_thread::get_id();
  depth_ = 1;
  if (use == Use::kMayChange) ++changes_;
  return true;
}

uint64_t EngineLock::Changes() {
  std::lock_guard<std::mutex> hold(mutex_);
  return changes_;
}

void EngineLock::WaitUntil(const std::function<bool()>& condition) {
  std::unique_lock<std::mutex> hold(mutex_);
  released_.wait(hold, [&] { return depth_ == 0 && condition(); });
}

void EngineLock::PassTo(std::thread::id owner) {
  std::lock_guard<std::mutex> hold(mutex_);
  // A nested hold cannot pass: the new owner's one release would leave the lock held.
  if (depth_ != 1 || owner_ != std::this_thread::get_id()) HoldMisused("passed on");
  owner_ = owner;
}

void EngineLock::Resume() {
  std::lock_guard<std::mutex> hold(mutex_);
  stopping_ = false;
}

void EngineLock::Stop() {
  std::lock_guard<std::mutex> hold(mutex_);
  stopping_ = true;
  released_.notify_all();
}

EngineGuard::EngineGuard(std::shared_ptr<EngineLock> lock) : lock_(std::move(lock)) {
  if (lock_) lock_->Acquire();
}

EngineGuard::~EngineGuard() {
  if (lock_) lock_->Release();
}
