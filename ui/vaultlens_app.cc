#include "ui/vaultlens_app.h"

#include <wx/intl.h>
#include <wx/log.h>

#include "platform/diagnostics.h"
#include "ui/vaultlens_frame.h"
#include "ui/vl_list.h"
#include "ui/window_icon.h"

VaultlensFrame* ShowMainWindow(const std::vector<wxString>& args) {
  auto* frame = new VaultlensFrame(_("Vaultlens"));
  frame->SetIcon(VaultlensIcon());
  frame->Show(true);
  if (args.size() > 1) frame->list->LoadContainer(args[1]);
  return frame;
}

bool VaultlensApp::OnInit() {
  // Problems deep in the libraries go to the window's error log, like every other error.
  SetDiagnosticReporter(
      [](const std::string& message) { wxLogError("%s", wxString::FromUTF8(message)); });
  std::vector<wxString> args;
  for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
  ShowMainWindow(args);
  return true;
}
