// Write-behind for a mount: the FUSE loop copies a write request's bytes into a buffer of the
// mount's own, answers the program with the full count, and the worker thread here makes the
// write on the engine while the loop receives the next request. Programs that copy a file then
// read their next piece while the engine writes the last one, instead of waiting for it.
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

#include "platform/secure_buffer.h"

class EngineLock;

class WriteBehind {
 public:
  // The largest write that can be pending.
  static constexpr size_t kLargest = 1 << 20;

  WriteBehind();
  // Waits for the pending write, if any, and ends the worker.
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // A buffer of kLargest bytes (locked in memory) that the pending write does not use. Only the
  // thread that hands writes over calls it; the next Hand takes this buffer.
  uint8_t* Spare();
  // Runs `write` on the worker. The caller holds `lock` as the loop (EngineLock::AcquireForLoop);
  // the hold passes to the worker, which releases it once `write` has returned. `write` reads
  // its bytes from the buffer the last Spare gave.
  void Hand(EngineLock* lock, std::function<void()> write);

 private:
  void Serve();

  SecureBuffer buffers_[2];
  int spare_ = 0;
  std::mutex mutex_;
  std::condition_variable handed_;
  std::function<void()> write_;
  EngineLock* lock_ = nullptr;
  bool ending_ = false;
  std::thread thread_;
};
