// SPDX-License-Identifier: GPL-3.0-or-later
// A mutex the thread-safety analysis knows (platform/thread_annotations.h), its scoped hold,
// and waits on a condition variable under that hold. Fields a mutex guards are declared
// VL_GUARDED_BY(it); the analysis then refuses every access made without the hold.
#pragma once
#include <condition_variable>
#include <mutex>

#include "platform/thread_annotations.h"

class VL_CAPABILITY("mutex") GuardedMutex {
 public:
  void Lock() VL_ACQUIRE() { mutex_.lock(); }
  void Unlock() VL_RELEASE() { mutex_.unlock(); }
  std::mutex& native() { return mutex_; }

 private:
  std::mutex mutex_;
};

// Holds a GuardedMutex for its scope; Unlock and Lock let go of it for a while (around work done
// outside the mutex) and take it back.
class VL_SCOPED_CAPABILITY MutexHold {
 public:
  explicit MutexHold(GuardedMutex& mutex) VL_ACQUIRE(mutex) : hold_(mutex.native()) {}
  ~MutexHold() VL_RELEASE() {}
  MutexHold(const MutexHold&) = delete;
  MutexHold& operator=(const MutexHold&) = delete;

  void Unlock() VL_RELEASE() { hold_.unlock(); }
  void Lock() VL_ACQUIRE() { hold_.lock(); }
  // Waits on `changed` until `done()` is true; `done` runs with the mutex held. The predicate's
  // own accesses are declared with VL_REQUIRES on the lambda.
  template <typename Predicate>
  void Wait(std::condition_variable& changed, Predicate done) {
    changed.wait(hold_, done);
  }

 private:
  std::unique_lock<std::mutex> hold_;
};
