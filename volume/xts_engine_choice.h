// SPDX-License-Identifier: GPL-3.0-or-later
// The XTS engine each cipher runs on unless a caller names one: per direction the fastest of the
// engines that run here, found by a short measurement at first use (a throwaway key over 32 KiB,
// best of three runs per engine; a few milliseconds per cipher) and kept for the process.
#pragma once
#include <functional>

#include "volume/xts_transform.h"

// Seconds `engine` took for the measured work in `direction` (the measurement's clock; tests
// pass figures of their own). A negative result drops the engine from the choice.
using XtsEngineTimer = std::function<double(XtsEngine engine, int direction)>;

// The chosen engine by direction (kEncrypt, kDecrypt).
struct XtsEngineChoice {
  XtsEngine engine[2];
};

// For each direction the engine with the least time among those that run for `cipher`
// (XtsEngineRuns), ties to the one listed first in kXtsEngines. kGeneric when none is timed.
XtsEngineChoice ChooseXtsEngines(int cipher, const XtsEngineTimer& timer);

// Times one engine for `cipher` over 32 KiB in `direction`: best of three runs after a warm-up,
// in seconds; -1 when the engine cannot be keyed.
double TimeXtsEngine(int cipher, XtsEngine engine, int direction);

// The engine kPreferred uses for `cipher` in `direction`: ChooseXtsEngines over TimeXtsEngine,
// run once per cipher and process at the first call. Thread-safe: concurrent first callers wait
// for the one measurement.
XtsEngine MeasuredXtsEngine(int cipher, int direction);
