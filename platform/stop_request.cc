#include "platform/stop_request.h"

#include <signal.h>

namespace {

// sig_atomic_t is the only type a handler may write with defined effect; both values are
// written by the handler before anything else looks at them.
volatile sig_atomic_t requested = 0;
volatile sig_atomic_t requestSignal = 0;

}  // namespace

void RequestStop(int signal) {
  if (!requested) requestSignal = signal;
  requested = 1;
}

bool StopRequested() { return requested != 0; }

int StopSignal() { return requested ? static_cast<int>(requestSignal) : 0; }

void ClearStopRequest() {
  requested = 0;
  requestSignal = 0;
}
