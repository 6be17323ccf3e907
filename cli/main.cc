// SPDX-License-Identifier: GPL-3.0-or-later
// vaultlens-cli: the command-line front end for scripts and headless machines.
#include <wx/init.h>

#include <cstdio>
#include <string>

#include "cli/command_line.h"
#include "cli/command_table.h"
#include "cli/standard_output.h"
#include "cli/stop_signals.h"
#include "container/translations.h"
#include "mount/version_text.h"

int main(int argc, char** argv) {
  wxInitializer toolkit;
  if (!toolkit.IsOk()) {
    std::fputs("vaultlens-cli: cannot initialise wxWidgets\n", stderr);
    return kExitFailed;
  }
  LoadTranslations();
  CommandLine line;
  std::string error;
  if (!ParseCommandLine(argc, argv, line, error)) return UsageError(error);
  if (line.help) {
    const CommandSpec* asked = line.command.empty() ? nullptr : FindCommand(line.command);
    std::fputs(asked != nullptr ? CommandUsageText(*asked).c_str() : UsageText().c_str(), stdout);
    return kExitOk;
  }
  if (line.version) {
    std::fputs(VersionText("vaultlens-cli").utf8_str(), stdout);
    return kExitOk;
  }
  const CommandSpec* command = FindCommand(line.command);
  if (command == nullptr) return UsageError("unknown command " + line.command);
  InstallStopSignals();
  // Every command has closed its container (flushed and synced) by the time it returns.
  return StopExitStatus(FinishStandardOutput(command->run(line)));
}
