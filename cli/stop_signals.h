// SPDX-License-Identifier: GPL-3.0-or-later
// SIGINT, SIGTERM and SIGHUP during a command: instead of ending the process at once (which
// would leave the file being copied half written and the terminal without echo), they request a
// stop (platform/stop_request.h). The operation ends at its next safe point, the container is
// closed normally, and the command exits with 128 + the signal's number.
#pragma once

// Installs the handlers. Blocking reads (a password, the replace question, a host file) return
// with EINTR when one of these signals arrives, so a stop is seen there too.
void InstallStopSignals();

// The exit status for `status` after a stop request: 128 + the signal, after printing
// "Interrupted."; `status` itself when no stop was requested.
int StopExitStatus(int status);
