// SPDX-License-Identifier: GPL-3.0-or-later
// Work that may have to be dropped at once, such as a key derivation whose own steps are up to
// half a second long: it runs on a thread of its own, and a stop lets the caller return within
// one look at its stop predicate (every 20 ms) while the work is told to cancel and its thread
// ends by itself at its next step.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

enum class AbandonableResult {
  kDone,     // `work` returned true; *out holds its bytes
  kFailed,   // `work` returned false, or no thread could be started
  kStopped,  // `stopped` said so first; the work was told to cancel and is left to end
};

// Runs `work(result, cancel)` on a new thread that blocks every signal, filling `bytes` bytes of
// locked memory, and waits while `stopped` (called on this thread) stays false. Because the work
// may outlive the call, it must own copies of everything it reads. *out is written only on kDone;
// the result memory is wiped when the work's thread ends.
AbandonableResult RunAbandonable(
    std::function<bool(uint8_t* result, const std::atomic<bool>& cancel)> work, uint8_t* out,
    size_t bytes, const std::function<bool()>& stopped);
