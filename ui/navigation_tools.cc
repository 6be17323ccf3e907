// SPDX-License-Identifier: GPL-3.0-or-later
// Back, Forward and Up on the tool bar; they act through the list's navigation functions, which
// the keys (Alt+Left, Alt+Right, Backspace, Alt+Up) call too.
#include <wx/artprov.h>
#include <wx/intl.h>
#include <wx/toolbar.h>

#include "ui/ids.h"
#include "ui/vaultlens_frame.h"
#include "ui/vl_list.h"

namespace {

// The desktop theme's icon for a tool, by its freedesktop name: the symbolic variant that current
// themes draw their tool bars with, else the full-colour one; the toolkit's own picture when the
// theme has neither.
wxBitmapBundle ToolIcon(const char* themeName, const wxArtID& fallback, wxSize size) {
  for (const wxString& name : {wxString(themeName) + "-symbolic", wxString(themeName)}) {
    const wxBitmapBundle icon = wxArtProvider::GetBitmapBundle(name, wxART_TOOLBAR, size);
    if (icon.IsOk()) return icon;
  }
  return wxArtProvider::GetBitmapBundle(fallback, wxART_TOOLBAR, size);
}

// What each navigation tool does, and when it is enabled.
struct NavigationStep {
  int id;
  void (VLList::*go)();
  bool (VLList::*can)() const;
};

constexpr NavigationStep kNavigationSteps[] = {
    {wxID_BACKWARD, &VLList::GoBack, &VLList::CanGoBack},
    {wxID_FORWARD, &VLList::GoForward, &VLList::CanGoForward},
    {wxID_UP, &VLList::GoUp, &VLList::CanGoUp},
};

const NavigationStep* StepFor(int id) {
  for (const NavigationStep& step : kNavigationSteps)
    if (step.id == id) return &step;
  return nullptr;
}

}  // namespace

void VaultlensFrame::AddNavigationTools(wxToolBar* toolBar) {
  const struct {
    int id;
    wxString label;
    const char* themeIcon;
    wxArtID fallback;
    wxString help;
  } tools[] = {
      {wxID_BACKWARD, _("Back"), "go-previous", wxART_GO_BACK, _("Back (Alt+Left)")},
      {wxID_FORWARD, _("Forward"), "go-next", wxART_GO_FORWARD, _("Forward (Alt+Right)")},
      {wxID_UP, _("Up"), "go-up", wxART_GO_UP, _("Up to the parent folder (Backspace, Alt+Up)")},
  };
  const wxSize size = wxArtProvider::GetSizeHint(wxART_TOOLBAR);
  for (const auto& tool : tools) {
    toolBar->AddTool(tool.id, tool.label, ToolIcon(tool.themeIcon, tool.fallback, size), tool.help);
    Bind(wxEVT_TOOL, &VaultlensFrame::OnNavigationTool, this, tool.id);
    Bind(wxEVT_UPDATE_UI, &VaultlensFrame::OnUpdateNavigationTool, this, tool.id);
  }
}

void VaultlensFrame::OnNavigationTool(wxCommandEvent& event) {
  if (const NavigationStep* step = StepFor(event.GetId())) (list->*step->go)();
}

void VaultlensFrame::OnUpdateNavigationTool(wxUpdateUIEvent& event) {
  const NavigationStep* step = StepFor(event.GetId());
  event.Enable(step != nullptr && (list->*step->can)());
}
