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
  MutexHold hold(mutex_);
  const std::thread::id self = std::this_thread::get_id();
  if (depth_ > 0 && owner_ == self) {
    ++depth_;
    return;
  }
  hold.Wait(released_, [this]() VL_REQUIRES(mutex_) { return depth_ == 0; });
  owner_ = self;
  depth_ = 1;
  frontEndHolds_ = true;
  ++changes_;
}

void EngineLock::Release() {
  std::shared_ptr<std::function<void()>> hook;
  {
    MutexHold hold(mutex_);
    if (depth_ == 0 || owner_ != std::this_thread::get_id()) HoldMisused("released");
    if (--depth_ != 0) return;
    owner_ = std::thread::id();
    released_.notify_all();
    if (!frontEndHolds_ || releaseHook_ == nullptr) return;
    frontEndHolds_ = false;
    hook = releaseHook_;
    ++hookRuns_;
  }
  (*hook)();
  MutexHold hold(mutex_);
  if (--hookRuns_ == 0) hookDone_.notify_all();
}

void EngineLock::SetFrontEndReleaseHook(std::function<void()> hook) {
  MutexHold hold(mutex_);
  releaseHook_ = hook ? std::make_shared<std::function<void()>>(std::move(hook)) : nullptr;
  hold.Wait(hookDone_, [this]() VL_REQUIRES(mutex_) { return hookRuns_ == 0; });
}

bool EngineLock::AcquireForLoop(Use use) {
  MutexHold hold(mutex_);
  hold.Wait(released_, [this]() VL_REQUIRES(mutex_) { return depth_ == 0 || stopping_; });
  if (stopping_) return false;
  owner_ = std::this_thread::get_id();
  depth_ = 1;
  frontEndHolds_ = false;
  if (use == Use::kMayChange) ++changes_;
  return true;
}

bool EngineLock::TryAcquireForLoop(Use use) {
  MutexHold hold(mutex_);
  if (depth_ != 0 || stopping_) return false;
  owner_ = std::this_thread::get_id();
  depth_ = 1;
  frontEndHolds_ = false;
  if (use == Use::kMayChange) ++changes_;
  return true;
}

uint64_t EngineLock::Changes() {
  MutexHold hold(mutex_);
  return changes_;
}

void EngineLock::WaitUntil(const std::function<bool()>& condition) {
  MutexHold hold(mutex_);
  hold.Wait(released_, [&]() VL_REQUIRES(mutex_) { return depth_ == 0 && condition(); });
}

void EngineLock::PassTo(std::thread::id owner) {
  MutexHold hold(mutex_);
  // A nested hold cannot pass: the new owner's one release would leave the lock held.
  if (depth_ != 1 || owner_ != std::this_thread::get_id()) HoldMisused("passed on");
  owner_ = owner;
}

void EngineLock::Resume() {
  MutexHold hold(mutex_);
  stopping_ = false;
}

void EngineLock::Stop() {
  MutexHold hold(mutex_);
  stopping_ = true;
  released_.notify_all();
}

EngineGuard::EngineGuard(std::shared_ptr<EngineLock> lock) : lock_(std::move(lock)) {
  if (lock_) lock_->Acquire();
}

EngineGuard::~EngineGuard() {
  if (lock_) lock_->Release();
}

EngineHold EngineHold::ForLoop(EngineLock* lock, EngineLock::Use use) {
  return lock != nullptr && lock->AcquireForLoop(use) ? EngineHold(lock) : EngineHold();
}

EngineHold EngineHold::TryForLoop(EngineLock* lock, EngineLock::Use use) {
  return lock != nullptr && lock->TryAcquireForLoop(use) ? EngineHold(lock) : EngineHold();
}

EngineHold& EngineHold::operator=(EngineHold&& other) noexcept {
  if (this != &other) {
    Release();
    lock_ = other.lock_;
    other.lock_ = nullptr;
  }
  return *this;
}

EngineHold EngineHold::PassTo(std::thread::id owner) && {
  if (lock_ != nullptr) lock_->PassTo(owner);
  return std::move(*this);
}

void EngineHold::Release() {
  if (lock_ == nullptr) return;
  EngineLock* lock = lock_;
  lock_ = nullptr;
  lock->Release();
}
