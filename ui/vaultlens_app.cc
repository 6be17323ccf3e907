// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/vaultlens_app.h"

#include <wx/intl.h>
#include <wx/log.h>

#include <memory>

#include "container/translations.h"
#include "platform/diagnostics.h"
#include "ui/vaultlens_frame.h"
#include "ui/vl_list.h"
#include "ui/window_arguments.h"
#include "ui/window_icon.h"

VaultlensFrame* ShowMainWindow(const std::vector<wxString>& args) {
  auto* frame = new VaultlensFrame(_("Vaultlens"));
  frame->SetIcon(VaultlensIcon());
  if (args.size() > 1) {
    // The question waits until the frame is really on screen: under a window manager the
    // toolkit shows a new frame only once it knows the size of its decorations, and a dialog
    // mapped before its frame ends up behind it without the focus. Then it waits for the event
    // loop, as a modal dialog cannot run inside the show notification.
    const wxString path = args[1];
    auto opened = std::make_shared<bool>(false);
    frame->Bind(wxEVT_SHOW, [frame, path, opened](wxShowEvent& event) {
      event.Skip();
      if (!event.IsShown() || *opened) return;
      *opened = true;
      frame->CallAfter([frame, path] { frame->list->LoadContainer(path); });
    });
  }
  frame->Show(true);
  return frame;
}

bool VaultlensApp::OnInit() {
  // Problems deep in the libraries go to the window's error log, like every other error.
  SetDiagnosticReporter(
      [](const std::string& message) { wxLogError("%s", wxString::FromUTF8(message)); });
  LoadTranslations();
  std::vector<wxString> args;
  for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
  // main() has answered every other form of the command line.
  const WindowArguments parsed = ParseWindowArguments(args);
  args.resize(1);
  if (!parsed.container.empty()) args.push_back(parsed.container);
  ShowMainWindow(args);
  return true;
}
