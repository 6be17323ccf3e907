// SPDX-License-Identifier: GPL-3.0-or-later
// Starting helper programs that run on their own, detached from this program's terminal.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

// Starts `argv[0]` (looked up in PATH when it has no slash) with the argument vector `argv`,
// without a shell, its standard input, output and error on /dev/null. Returns the process id,
// or -1 with errno set when it could not be started. The caller reaps the child.
pid_t SpawnWithNullStdio(const std::vector<std::string>& argv);

// Runs `argv` as SpawnWithNullStdio starts it, but with its standard output on the descriptor
// `output` (which stays open here), and waits for it to end. Its exit status, or -1 with errno
// set when it could not be started, and -1 when a signal ended it.
int RunWithOutputOn(const std::vector<std::string>& argv, int output);

// Waits for `pid` on a background thread, so an ended child leaves no zombie behind.
void ReapInBackground(pid_t pid);

// For this process going on in the background (a mount serving its folder): a session of its
// own, so that the terminal's hangup and job-control signals no longer reach it. false with
// errno when it leads a process group already.
bool StartOwnSession();

// Then standard input, output and error on /dev/null (left as they are when it cannot be opened)
// and the root as working folder, so that neither the terminal nor the folder the program
// started in stays busy.
void ReleaseTerminalAndFolder();
