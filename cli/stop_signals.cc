// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/stop_signals.h"

#include <signal.h>

#include <cstring>

#include "cli/session.h"
#include "container/stop_point.h"

namespace {

void OnStopSignal(int signal) { RequestStop(signal); }

}  // namespace

void InstallStopSignals() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked read returns so the stop is noticed
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

int StopExitStatus(int status) {
  if (!StopRequested()) return status;
  PrintError(InterruptedText());
  int signal = StopSignal();
  return signal > 0 ? 128 + signal : 130;
}
