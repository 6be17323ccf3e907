// SPDX-License-Identifier: GPL-3.0-or-later
// The end of a command's standard output, as coreutils close it: output that could not be
// written (a full disk, a closed pipe's reader gone) is a failure, not a success.
#pragma once

// Flushes standard output. When it or an earlier write to it failed, prints
// "vaultlens-cli: write error: REASON" on standard error and returns kExitFailed if `status` was
// kExitOk; else `status`.
int FinishStandardOutput(int status);
