// SPDX-License-Identifier: GPL-3.0-or-later
// Shared pieces of the container commands: opening with a password, printing messages, and
// workflow callbacks that print progress and failures.
#pragma once
#include <wx/string.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "cli/command_line.h"
#include "cli/progress_line.h"
#include "container/container.h"
#include "container/transfer_workflows.h"

// Prints "vaultlens-cli: message" on standard error, on a line of its own.
void PrintError(const wxString& message);
void PrintError(const std::string& message);
// "vaultlens-cli: PATH: message", as coreutils name what failed: PATH is the container, host
// file or folder the message is about.
void PrintPathError(const std::string& path, const wxString& message);
// PrintPathError with the container's path.
void PrintContainerError(const Container& container, const wxString& message);
// UTF-8 form of a message.
std::string Narrow(const wxString& text);

// The value of --pim (0 when absent). false with `error` set for anything but a number from 0
// up (at most what keeps VeraCrypt's iteration count within 32 bits).
bool ParsePim(const std::optional<std::string>& text, int* pim, std::string& error);

// --format, --prf, --pim, --keyfile and --backup-header as open options. false with `error` set
// for a value out of range.
bool OpenOptionsFromLine(const CommandLine& line, OpenOptions* options, std::string& error);

// Reads the password and opens `path`: read-only for the commands that only read and with
// --read-only, else for changes. Prints the container's notice (it opened read-only by itself).
// Null after printing the reason (a message of the container, or of the password input); a
// command that changes the container is refused here when it is read-only, unless
// `readOnlyServes` (mount: it then serves the files read-only).
std::unique_ptr<Container> OpenForCommand(const CommandLine& line, const std::string& path,
                                          bool readOnlyServes = false);

// Closes the container; kExitFailed when pending changes could not be written or a sector read
// failed while the command ran (the output may lack what it held), else `status`.
int CloseForCommand(std::unique_ptr<Container> container, int status);

// Callbacks that drive a progress line and print every failure; `failed` becomes true on the
// first one.
// Each file's line names it with the bytes done so far of all and the rate.
struct PrintingCallbacks {
  ProgressLine progress;
  TransferStep step;  // the file under way
  std::chrono::steady_clock::time_point started;
  bool failed = false;
  std::string path;  // the container, named before every failure
  TransferCallbacks Make();
};
