// SPDX-License-Identifier: GPL-3.0-or-later
// The window program's command line: `vaultlens [--] [CONTAINER]`, `--help`, `--version`.
#pragma once
#include <wx/string.h>

#include <vector>

struct WindowArguments {
  enum class Action { Open, Help, Version, Error } action = Action::Open;
  wxString container;  // Open: the container to ask the password for ("" for none)
  wxString error;      // Error: what is wrong, translated
};

// Reads args[1..] (args[0] is the program). "--" ends the options, so a container whose name
// starts with "-" is given after it; any other word starting with "-" is an error, as is a
// second container.
WindowArguments ParseWindowArguments(const std::vector<wxString>& args);

// The --help text, translated.
wxString WindowUsageText();
