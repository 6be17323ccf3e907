// SPDX-License-Identifier: GPL-3.0-or-later
// The replace choice of the commands that write files where some may exist already: put (into
// the container), get and decrypt (onto the host).
#pragma once
#include "cli/command_line.h"
#include "cli/progress_line.h"
#include "container/transfer_workflows.h"

// --replace=ask|all|none; without it, ask when standard input is a terminal, else none. false
// for any other value.
bool ReplacePreset(const CommandLine& line, ReplaceMode* preset);

// The replace question on the terminal, answered from /dev/tty (No when there is none).
ReplaceAnswer AskOnTerminal(const ReplaceQuestion& question, ProgressLine& progress);
