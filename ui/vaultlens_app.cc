#include "ui/vaultlens_app.h"

#include <wx/intl.h>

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
  std::vector<wxString> args;
  for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
  ShowMainWindow(args);
  return true;
}
