// vaultlens-cli: the command-line front end for scripts and headless machines.
#include <wx/init.h>

#include <cstdio>
#include <map>
#include <string>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/stop_signals.h"

int UsageError(const std::string& message) {
  std::fprintf(stderr, "vaultlens-cli: %s\nTry 'vaultlens-cli --help'.\n", message.c_str());
  return kExitUsage;
}

int main(int argc, char** argv) {
  wxInitializer toolkit;
  if (!toolkit.IsOk()) {
    std::fputs("vaultlens-cli: cannot initialise wxWidgets\n", stderr);
    return kExitFailed;
  }
  CommandLine line;
  std::string error;
  if (!ParseCommandLine(argc, argv, line, error)) return UsageError(error);
  if (line.help) {
    std::fputs(UsageText(), stdout);
    return kExitOk;
  }
  static const std::map<std::string, int (*)(const CommandLine&)> kCommands = {
      {"info", RunInfo},       {"ls", RunList},         {"cat", RunCat}, {"get", RunGet},
      {"put", RunPut},         {"rm", RunRemove},       {"mv", RunMove}, {"mkdir", RunMakeFolder},
      {"decrypt", RunDecrypt}, {"encrypt", RunEncrypt},
  };
  auto command = kCommands.find(line.command);
  if (command == kCommands.end()) return UsageError("unknown command " + line.command);
  InstallStopSignals();
  // Every command has closed its container (flushed and synced) by the time it returns.
  return StopExitStatus(command->second(line));
}
