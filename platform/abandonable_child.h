// Work that may have to be dropped at once, run in a forked child of this process: a stop ends
// it within one look at the stop predicate (every 20 ms), however long the work's own steps are,
// by killing the child. Its result comes back through a pipe.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

enum class ChildWorkResult {
  kDone,     // `work` returned true; *out holds its bytes
  kFailed,   // `work` returned false, the child died or could not be started
  kStopped,  // `stopped` said so first; the child is killed
};

// Runs `work(out)` in a child that writes the `bytes` bytes it filled back to the caller, and
// waits for them while `stopped` (called on this thread, every 20 ms) stays false. The child has
// only the calling thread and must not start threads or take locks another thread may hold;
// its copy of `out` is wiped before it ends. *out is written only on kDone.
ChildWorkResult RunAbandonable(const std::function<bool(uint8_t* out)>& work, uint8_t* out,
                               size_t bytes, const std::function<bool()>& stopped);
