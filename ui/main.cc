// SPDX-License-Identifier: GPL-3.0-or-later
// The window program `vaultlens`: an optional argument names a container to open; --help and
// --version are answered without a display.
#include <wx/app.h>
#include <wx/init.h>
#include <wx/intl.h>
#include <wx/translation.h>

#include <cstdio>
#include <vector>

#include "container/translations.h"
#include "mount/version_text.h"
#include "ui/vaultlens_app.h"
#include "ui/window_arguments.h"

wxIMPLEMENT_APP_NO_MAIN(VaultlensApp);

int main(int argc, char** argv) {
  std::vector<wxString> args;
  for (int i = 0; i < argc; ++i) args.push_back(wxString::FromUTF8(argv[i]));
  if (ParseWindowArguments(args).action != WindowArguments::Action::Open) {
    // Answered by the toolkit's base alone, as a console program: its window part would need a
    // display.
    wxApp::SetInstance(new wxAppConsole);
    wxInitializer toolkit(argc, argv);
    if (!toolkit.IsOk()) return 1;
    LoadTranslations();
    const WindowArguments parsed = ParseWindowArguments(args);  // its error now translated
    int status = 0;
    if (parsed.action == WindowArguments::Action::Help) {
      std::fputs(WindowUsageText().utf8_str(), stdout);
    } else if (parsed.action == WindowArguments::Action::Version) {
      std::fputs(VersionText("vaultlens").utf8_str(), stdout);
    } else {
      std::fprintf(stderr, "vaultlens: %s\n%s\n", static_cast<const char*>(parsed.error.utf8_str()),
                   static_cast<const char*>(_("Try 'vaultlens --help'.").utf8_str()));
      status = 2;
    }
    return status;
  }
  return wxEntry(argc, argv);
}
