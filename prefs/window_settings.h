// The frame's own settings: stay on top, the size column, and the saved window placement.
#pragma once
#include <wx/confbase.h>
#include <wx/gdicmn.h>

#include <optional>

struct WindowSettings {
  bool stayOnTop = false;
  bool viewFileSize = true;
  bool savePosition = true;
  // Only read when "SavePosition" is exactly "true"; a missing number stays nullopt and the
  // window keeps its own value for it.
  bool restorePlacement = false;
  std::optional<int> x, y, width, height;
};

WindowSettings ReadWindowSettings(const wxConfigBase& config);

// Writes the three flags, and the placement only when `savePosition` is set (otherwise the old
// numbers stay in the file untouched).
void WriteWindowSettings(wxConfigBase& config, bool stayOnTop, bool viewFileSize, bool savePosition,
                         const wxRect& placement);
