// SPDX-License-Identifier: GPL-3.0-or-later
// The options of vaultlens-cli in one table: the parser takes them, checks their values and
// stores them from here, --help lists them and the man page's OPTIONS section is made from it.
#pragma once
#include <span>
#include <string>

#include "cli/command_line.h"

struct CommandSpec;

// Which commands take an option besides those that list it in their own options: a set of
// ContainerUse values (cli/command_table.h), as bits.
enum OptionUses : unsigned {
  kListedOnly = 0,      // only the commands that list it
  kUseReads = 1u << 0,
  kUseChanges = 1u << 1,
  kUseMakes = 1u << 2,
  kUseHeaders = 1u << 3,
  kUseCopies = 1u << 4,
};

struct OptionSpec {
  const char* name;   // "--pim", "-l"
  const char* value;  // the value's name in --help and the man page ("N"); null for a flag
  unsigned uses;      // OptionUses
  // Checks a value: false with *error set to what the option takes ("takes tc-lrw, tc or vc"),
  // which the parser's usage error shows after the option's name. Null: any value.
  bool (*check)(const std::string& value, std::string* error);
  // Stores the option (its value, or "" for a flag) in the command line.
  void (*store)(CommandLine& line, const std::string& value);
  // What it does, for --help and the man page; "\n" starts a new line in --help.
  const char* help;
};

// Every option, in the order --help and the man page list them.
std::span<const OptionSpec> OptionTable();

// The option called `name` ("--pim", "-l"), or null.
const OptionSpec* FindOption(const std::string& name);

// Whether `command` takes `option`.
bool CommandTakesOption(const CommandSpec& command, const OptionSpec& option);

// The options part of --help: those that several commands take, one after the other. With a
// command: that command's options only.
std::string OptionHelp(const CommandSpec* command = nullptr);

// The man page's OPTIONS section (without its .SH line), in roff.
std::string ManPageOptions();
