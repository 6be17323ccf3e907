// SPDX-License-Identifier: GPL-3.0-or-later
// Write-behind for a mount: the FUSE loop answers a write request with the full count at once,
// and the worker thread here makes the write on the engine while the loop receives the next
// request. Programs that copy a file then read their next piece while the engine writes the last
// one, instead of waiting for it.
//
// The bytes stay where they are: in the loop's receive buffer of that request, which the loop
// leaves alone until the write is made (it receives into a second buffer meanwhile, and waits
// with WaitUntilFree before it takes the first one again). Bytes that lie anywhere else are
// copied into a buffer of the worker's own (locked in memory) first.
//
// At most one write is pending, and it holds the engine: the loop hands its hold of the mount's
// EngineLock to the worker together with the write, and the worker releases it when the write is
// made. So every other user of the engine (the loop's next operation, a front-end workflow, the
// commit at unmount) waits for the pending write and sees its result, and only one engine call
// runs at a time. What the write may fail with is kept on the file's node (mounted_files.h).
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "container/engine_lock.h"
#include "platform/guarded_mutex.h"
#include "platform/secure_buffer.h"


class WriteBehind {
 public:
  // The largest write that can be pending.
  static constexpr size_t kLargest = 1 << 20;

  WriteBehind();
  // Waits for the pending write, if any, and ends the worker.
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // A buffer of kLargest bytes (locked in memory) that the pending write does not read, for
  // bytes that lie outside the request buffer. Only the thread that hands writes over calls it.
  uint8_t* Spare();
  // Runs `write` on the worker. The caller holds `lock` as the loop (EngineLock::AcquireForLoop);
  // the hold passes to the worker, which releases it once `write` has returned. `write` reads
  // its bytes from the buffer that starts at `source`: the request buffer, or the last Spare.
  // That buffer is free again (WaitUntilFree) before the hold is released, so the next write,
  // which needs the hold, never finds this one's mark.
  void Hand(EngineHold hold, std::function<void()> write, const void* source);
  // Waits until no pending write reads from the buffer that starts at `source`.
  void WaitUntilFree(const void* source);

  // Test seams, set before the first Hand: `released` runs on the worker each time it has
  // released the engine lock after a write; `waiting` runs on a caller of WaitUntilFree that
  // finds the buffer in use, before it waits. Either may be empty.
  void SetHooks(std::function<void()> released, std::function<void()> waiting);

 private:
  void Serve();

  SecureBuffer spares_[2];  // allocated at their first use; the loop's own
  int spare_ = 0;           // the loop's own
  GuardedMutex mutex_;
  std::condition_variable handed_, done_;
  std::function<void()> write_ VL_GUARDED_BY(mutex_);
  EngineHold hold_ VL_GUARDED_BY(mutex_);  // of the pending write, passed to the worker
  // Of the pending write; null when none is pending.
  const void* source_ VL_GUARDED_BY(mutex_) = nullptr;
  bool ending_ VL_GUARDED_BY(mutex_) = false;
  std::function<void()> released_ VL_GUARDED_BY(mutex_), waiting_ VL_GUARDED_BY(mutex_);
  std::thread thread_;
};
