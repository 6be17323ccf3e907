// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/signal_free_thread.h"

#include <signal.h>

#include <utility>

std::thread SignalFreeThread(std::function<void()> body) {
  // A new thread inherits the mask in force when it is made.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  struct Restore {
    sigset_t mask;
    ~Restore() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
  } restore{old};
  return std::thread(std::move(body));
}
