// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/window_arguments.h"

#include <wx/intl.h>

WindowArguments ParseWindowArguments(const std::vector<wxString>& args) {
  WindowArguments parsed;
  auto answer = [](WindowArguments::Action action, const wxString& error = {}) {
    WindowArguments other;
    other.action = action;
    other.error = error;
    return other;
  };
  bool optionsEnded = false;
  bool haveContainer = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const wxString& arg = args[i];
    const bool option = !optionsEnded && arg.length() > 1 && arg[0] == '-';
    if (option && arg == "--") {
      optionsEnded = true;
    } else if (option && (arg == "--help" || arg == "-h")) {
      return answer(WindowArguments::Action::Help);
    } else if (option && arg == "--version") {
      return answer(WindowArguments::Action::Version);
    } else if (option) {
      return answer(WindowArguments::Action::Error,
                    wxString::Format(_("unknown option %s"), arg));
    } else if (haveContainer) {
      return answer(WindowArguments::Action::Error, _("only one container can be given"));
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
