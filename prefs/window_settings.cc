// SPDX-License-Identifier: GPL-3.0-or-later
#include "prefs/window_settings.h"

#include <algorithm>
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
    settings.placementScale = ReadCoordinate(config, kPlacementScaleKey).value_or(100);
  }
  return settings;
}

void WriteWindowSettings(wxConfigBase& config, bool stayOnTop, bool viewFileSize, bool savePosition,
                         const wxRect& placement, int scale) {
  WriteFlag(config, kStayOnTopKey, stayOnTop);
  WriteFlag(config, kViewFileSizeKey, viewFileSize);
  WriteFlag(config, kSavePositionKey, savePosition);
  if (!savePosition) return;
  WriteNumber(config, kPositionXKey, placement.x);
  WriteNumber(config, kPositionYKey, placement.y);
  WriteNumber(config, kWidthKey, placement.width);
  WriteNumber(config, kHeightKey, placement.height);
  WriteNumber(config, kPlacementScaleKey, scale);
}

namespace {
constexpr int kSmallestSide = 100;
constexpr int kTitleHeight = 40;
constexpr int kTitleWidth = 200;
}  // namespace

std::optional<wxRect> FitPlacement(const wxRect& saved, const std::vector<wxRect>& displays) {
  wxRect placed = saved;
  placed.width = std::max(placed.width, kSmallestSide);
  placed.height = std::max(placed.height, kSmallestSide);
  const wxRect titleBar(placed.x, placed.y, std::min(placed.width, kTitleWidth), kTitleHeight);
  for (const wxRect& area : displays) {
    if (!area.Contains(titleBar)) continue;
    placed.width = std::min(placed.width, area.GetRight() - placed.x + 1);
    placed.height = std::min(placed.height, area.GetBottom() - placed.y + 1);
    return placed;
  }
  return std::nullopt;
}

wxSize FitSize(const wxSize& size, const std::vector<wxRect>& displays) {
  wxSize largest(kSmallestSide, kSmallestSide);
  for (const wxRect& area : displays) {
    largest.x = std::max(largest.x, area.width);
    largest.y = std::max(largest.y, area.height);
  }
  return wxSize(std::clamp(size.x, kSmallestSide, largest.x),
                std::clamp(size.y, kSmallestSide, largest.y));
}
