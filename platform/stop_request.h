// SPDX-License-Identifier: GPL-3.0-or-later
// A request to stop the running operation at its next safe point: set by a signal handler (the
// command line) or a progress dialog's Cancel (the window), read by the copy loops and the tree
// workflows. Setting and reading are async-signal-safe.
#pragma once

// Asks the running operation to stop. `signal` is the signal that asked (0: the user's Cancel);
// the first request's signal is kept.
void RequestStop(int signal = 0);
// true once a stop was requested and until ClearStopRequest.
bool StopRequested();
// The signal of the pending request, 0 when none or when it came from a Cancel.
int StopSignal();
// Forgets the request; the next operation runs to its end again.
void ClearStopRequest();
