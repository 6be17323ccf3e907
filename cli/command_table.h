// SPDX-License-Identifier: GPL-3.0-or-later
// The commands of vaultlens-cli in one table: what the parser accepts, what main runs, how the
// container is opened and what --help shows all come from here.
#pragma once
#include <span>
#include <string>

#include "cli/command_line.h"

// What a command does with the container it names.
enum class ContainerUse {
  kReads,    // opens it read-only; takes --read-only and --protect-hidden-password-file
  kChanges,  // opens it for writing unless --read-only; takes both options too
  kMakes,    // makes a new one; takes neither option
  kHeaders,  // writes its headers only, after the trials; takes neither option
  kCopies,   // copies its headers only; takes no password
};

struct CommandSpec {
  const char* name;
  int (*run)(const CommandLine& line);  // returns an exit status (command_line.h)
  ContainerUse use;
  // The options of this command alone, separated by spaces; those that follow from `use` are
  // the option table's (cli/option_table.h).
  const char* options;
  // The --help line: the synopsis (further lines start with spaces and continue it), then
  // the summary ("\n" continues it in the summary's column).
  const char* synopsis;
  const char* summary;
};

// Every command, in the order --help lists them.
std::span<const CommandSpec> CommandTable();

// The command called `name`, or null.
const CommandSpec* FindCommand(const std::string& name);

// Whether `command` takes `option` (with its leading dashes); false for an unknown option.
bool CommandTakesOption(const CommandSpec& command, const std::string& option);

// The "Commands:" part of --help, made from the table.
std::string CommandHelp();

// `vaultlens-cli COMMAND --help`: the command's synopsis, summary and options.
std::string CommandUsageText(const CommandSpec& command);
