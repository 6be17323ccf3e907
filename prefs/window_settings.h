// SPDX-License-Identifier: GPL-3.0-or-later
// The frame's own settings: stay on top, the size column, and the saved window placement.
#pragma once
#include <wx/confbase.h>
#include <wx/gdicmn.h>

#include <optional>
#include <vector>

struct WindowSettings {
  bool stayOnTop = false;
  bool viewFileSize = true;
  bool savePosition = true;
  // Only read when "SavePosition" is exactly "true"; a missing number stays nullopt and the
  // window keeps its own value for it.
  bool restorePlacement = false;
  std::optional<int> x, y, width, height;
  // The display scale the placement was saved at, in percent (GDK_SCALE=2: 200); files written
  // before it was kept hold none and count as 100.
  int placementScale = 100;
};

WindowSettings ReadWindowSettings(const wxConfigBase& config);

// Writes the three flags, and the placement with the scale it was taken at (`scale`, percent)
// only when `savePosition` is set (otherwise the old numbers stay in the file untouched).
void WriteWindowSettings(wxConfigBase& config, bool stayOnTop, bool viewFileSize, bool savePosition,
                         const wxRect& placement, int scale = 100);

// Where a saved placement may go on the displays whose work areas are `displays`: the saved
// rectangle when its top edge (the title bar, 40 pixels high and up to 200 wide) lies wholly on
// one work area, its size cut to what that area leaves right and below; nullopt when no display
// shows it (a monitor unplugged, a smaller screen). A width or height below 100 counts as 100.
std::optional<wxRect> FitPlacement(const wxRect& saved, const std::vector<wxRect>& displays);
// `size` cut to the largest work area, at least 100 by 100.
wxSize FitSize(const wxSize& size, const std::vector<wxRect>& displays);
