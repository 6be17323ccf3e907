// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/window_arguments.h"

#include <wx/intl.h>

WindowArguments ParseWindowArguments(const std::vector<wxString>& args) {
  WindowArguments parsed;
  bool optionsEnded = false;
  bool haveContainer = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const wxString& arg = args[i];
    const bool option = !optionsEnded && arg.length() > 1 && arg[0] == '-';
    if (option && arg == "--") {
      optionsEnded = true;
    } else if (option && (arg == "--help" || arg == "-h")) {
      parsed.action = WindowArguments::Action::Help;
      return parsed;
    } else if (option && arg == "--version") {
      parsed.action = WindowArguments::Action::Version;
      return parsed;
    } else if (option) {
      parsed.action = WindowArguments::Action::Error;
      parsed.error = wxString::Format(_("unknown option %s"), arg);
      return parsed;
    } else if (haveContainer) {
      parsed.action = WindowArguments::Action::Error;
      parsed.error = _("only one container can be given");
      return parsed;
    } else {
      parsed.container = arg;
      haveContainer = true;
    }
  }
  return parsed;
}

wxString WindowUsageText() {
  return _("Usage: vaultlens [--] [CONTAINER]\n"
           "       vaultlens --help | --version\n"
           "\n"
           "Opens the Vaultlens window, which browses and changes the files inside TrueCrypt and\n"
           "VeraCrypt containers. With CONTAINER it asks for that container's password first.\n"
           "\n"
           "  --help      show this text and exit\n"
           "  --version   show the version, the licence and the libraries' versions and exit\n"
           "  --          end of the options: a container whose name starts with \"-\" follows\n"
           "\n"
           "The command-line program vaultlens-cli does the same without a window.\n");
}
