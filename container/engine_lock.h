// SPDX-License-Identifier: GPL-3.0-or-later
// The engine lock of one open container: one writer at a time on its file system. Every
// primitive of this layer takes it for its run (recursively, on the front end's thread), and a
// folder mount's loop takes it for each operation, so the front end and the mount never reach
// the file system at once.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/guarded_mutex.h"

class EngineLock {
 public:
  // What a hold may do. Every hold that may change a file or the volume is counted as it begins
  // (Changes): copies of file contents kept beside the engine (read_ahead.h) are good only
  // while the count stays the same.
  enum class Use { kMayChange, kReadsOnly };

  // The front end: waits for a running operation of the loop; recursive on one thread. Counts
  // as a hold that may change (the outermost one of a nest).
  void Acquire();
  // Ends one hold of the calling thread (the lock is free once the outermost one ends). A
  // thread that does not hold the lock aborts the process.
  void Release();
  // An operation of the loop: waits for the front end; false (nothing held) once stopping.
  bool AcquireForLoop(Use use = Use::kMayChange);
  // The same without waiting: false when the lock is held or the mount is stopping.
  bool TryAcquireForLoop(Use use);
  // How many holds that may change have begun.
  uint64_t Changes();
  // The hold of the calling thread passes to the thread `owner`, which releases it. A thread
  // that does not hold the lock, or holds it nested, aborts the process.
  void PassTo(std::thread::id owner);
  // From now on the loop's operations fail at once instead of waiting.
  void Stop();
  // A new mount's loop may wait for the lock again.
  void Resume();
  // `hook` runs on the front end's thread each time its outermost hold has ended (the lock is
  // free then): a mount tells the kernel of changes made outside its own requests. An empty
  // function removes it; once that returns, no run of the old hook is still going on.
  void SetFrontEndReleaseHook(std::function<void()> hook);
  // Waits until nobody holds the lock and `condition` (called with the lock free) is true; it is
  // asked again after every release. Never from a thread that holds the lock.
  void WaitUntil(const std::function<bool()>& condition);

 private:
  GuardedMutex mutex_;
  std::condition_variable released_;
  std::thread::id owner_ VL_GUARDED_BY(mutex_);
  int depth_ VL_GUARDED_BY(mutex_) = 0;
  bool stopping_ VL_GUARDED_BY(mutex_) = false;
  uint64_t changes_ VL_GUARDED_BY(mutex_) = 0;
  bool frontEndHolds_ VL_GUARDED_BY(mutex_) = false;  // the hold now is the front end's
  // The hook, and how many of its runs are going on (SetFrontEndReleaseHook waits for them).
  std::shared_ptr<std::function<void()>> releaseHook_ VL_GUARDED_BY(mutex_);
  int hookRuns_ VL_GUARDED_BY(mutex_) = 0;
  std::condition_variable hookDone_;
};

// Holds `lock` (may be null: nothing to hold) for its scope, on the front end's side.
class EngineGuard {
 public:
  explicit EngineGuard(std::shared_ptr<EngineLock> lock);
  ~EngineGuard();
  EngineGuard(const EngineGuard&) = delete;
  EngineGuard& operator=(const EngineGuard&) = delete;

 private:
  std::shared_ptr<EngineLock> lock_;
};

// A hold of the lock by a mount's loop, or by the worker the loop passed it to: the object's
// owner releases the lock, when the object ends or at Release, so the type says who does.
class EngineHold {
 public:
  EngineHold() = default;  // holds nothing
  // The loop's hold (EngineLock::AcquireForLoop, TryAcquireForLoop): holds nothing when the
  // mount is stopping, or, without waiting, when the lock is taken.
  static EngineHold ForLoop(EngineLock* lock, EngineLock::Use use = EngineLock::Use::kMayChange);
  static EngineHold TryForLoop(EngineLock* lock, EngineLock::Use use);
  EngineHold(EngineHold&& other) noexcept : lock_(other.lock_) { other.lock_ = nullptr; }
  EngineHold& operator=(EngineHold&& other) noexcept;
  EngineHold(const EngineHold&) = delete;
  EngineHold& operator=(const EngineHold&) = delete;
  ~EngineHold() { Release(); }

  explicit operator bool() const { return lock_ != nullptr; }
  // The hold passes to the thread `owner`: the object must move there, whose end releases it.
  EngineHold PassTo(std::thread::id owner) &&;
  // Ends the hold now (on the thread that holds the lock).
  void Release();

 private:
  explicit EngineHold(EngineLock* lock) : lock_(lock) {}
  EngineLock* lock_ = nullptr;
};
