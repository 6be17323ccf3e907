#include "prefs/window_settings.h"

#include <climits>

#include "prefs/settings_file.h"

namespace {

std::optional<int> ReadCoordinate(const wxConfigBase& config, const char* key) {
  std::optional<long> value = ReadNumber(config, key);
  if (!value) return std::nullopt;
  if (*value > INT_MAX) return INT_MAX;
  if (*value < INT_MIN) return INT_MIN;
  return int(*value);
}

}  // namespace

WindowSettings ReadWindowSettings(const wxConfigBase& config) {
  WindowSettings settings;
  settings.stayOnTop = ReadFlag(config, kStayOnTopKey, false);
  settings.viewFileSize = ReadFlag(config, kViewFileSizeKey, true);
  settings.savePosition = ReadFlag(config, kSavePositionKey, true);
  settings.restorePlacement = config.HasEntry(kSavePositionKey) && settings.savePosition;
  if (settings.restorePlacement) {
    settings.x = ReadCoordinate(config, kPositionXKey);
    settings.y = ReadCoordinate(config, kPositionYKey);
    settings.width = ReadCoordinate(config, kWidthKey);
    settings.height = ReadCoordinate(config, kHeightKey);
  }
  return settings;
}

void WriteWindowSettings(wxConfigBase& config, bool stayOnTop, bool viewFileSize, bool savePosition,
                         const wxRect& placement) {
  WriteFlag(config, kStayOnTopKey, stayOnTop);
  WriteFlag(config, kViewFileSizeKey, viewFileSize);
  WriteFlag(config, kSavePositionKey, savePosition);
  if (!savePosition) return;
  WriteNumber(config, kPositionXKey, placement.x);
  WriteNumber(config, kPositionYKey, placement.y);
  WriteNumber(config, kWidthKey, placement.width);
  WriteNumber(config, kHeightKey, placement.height);
}
