// SPDX-License-Identifier: GPL-3.0-or-later
#include "prefs/colour_contrast.h"

#include <algorithm>
#include <cmath>

namespace {

double Linear(unsigned char channel) {
  const double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

double RelativeLuminance(const wxColour& colour) {
  return 0.2126 * Linear(colour.Red()) + 0.7152 * Linear(colour.Green()) +
         0.0722 * Linear(colour.Blue());
}

double ContrastRatio(const wxColour& first, const wxColour& second) {
  const double a = RelativeLuminance(first);
  const double b = RelativeLuminance(second);
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

wxColour ReadableOn(const wxColour& colour, const wxColour& background, const wxColour& text) {
  auto mix = [&](int tenths) {
    auto channel = [tenths](unsigned char from, unsigned char to) {
      return static_cast<unsigned char>((from * (10 - tenths) + to * tenths + 5) / 10);
    };
    return wxColour(channel(colour.Red(), text.Red()), channel(colour.Green(), text.Green()),
                    channel(colour.Blue(), text.Blue()));
  };
  for (int tenths = 0; tenths < 10; ++tenths) {
    const wxColour candidate = mix(tenths);
    if (ContrastRatio(candidate, background) >= kMinimumNameContrast) return candidate;
  }
  return text;
}
