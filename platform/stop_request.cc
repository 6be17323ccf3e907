// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/stop_request.h"

#include <atomic>

namespace {

// Lock-free atomics may be written by a signal handler and read by any thread (the copy loops
// hand pieces to a worker thread that looks at the request too). Both values are written by
// the handler before anything else looks at them.
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> requested{0};
std::atomic<int> requestSignal{0};

}  // namespace

void RequestStop(int signal) {
  if (requested.load() == 0) requestSignal.store(signal);
  requested.store(1);
}

bool StopRequested() { return requested.load() != 0; }

int StopSignal() { return requested.load() != 0 ? requestSignal.load() : 0; }

void ClearStopRequest() {
  requested.store(0);
  requestSignal.store(0);
}
