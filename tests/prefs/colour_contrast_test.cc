// SPDX-License-Identifier: GPL-3.0-or-later
#include "prefs/colour_contrast.h"

#include <gtest/gtest.h>
#include <wx/gdicmn.h>

namespace {

// Ratios as the WCAG 2 definition gives them; #767676 is the known lightest grey that reaches
// 4.5:1 on white.
TEST(ColourContrastTest, RatiosOfKnownPairs) {
  const struct {
    wxColour a, b;
    double ratio;
  } cases[] = {
      {*wxBLACK, *wxWHITE, 21.0},
      {*wxWHITE, *wxWHITE, 1.0},
      {wxColour(0x76, 0x76, 0x76), *wxWHITE, 4.54},
      {wxColour(0, 0, 255), *wxWHITE, 8.59},
      {wxColour(255, 0, 0), *wxWHITE, 4.00},
      {wxColour(0, 255, 0), *wxWHITE, 1.37},
      {wxColour(255, 0, 255), *wxBLACK, 6.70},
  };
  for (const auto& c : cases) {
    const wxString pair =
        c.a.GetAsString(wxC2S_CSS_SYNTAX) + " on " + c.b.GetAsString(wxC2S_CSS_SYNTAX);
    EXPECT_NEAR(ContrastRatio(c.a, c.b), c.ratio, 0.01) << pair;
    EXPECT_DOUBLE_EQ(ContrastRatio(c.a, c.b), ContrastRatio(c.b, c.a)) << pair;
  }
  EXPECT_DOUBLE_EQ(RelativeLuminance(*wxBLACK), 0.0);
  EXPECT_DOUBLE_EQ(RelativeLuminance(*wxWHITE), 1.0);
}

TEST(ColourContrastTest, ReadableOnKeepsGoodColoursAndMixesPoorOnes) {
  const wxColour red(200, 0, 0);
  EXPECT_EQ(ReadableOn(red, *wxWHITE, *wxBLACK), red);
  const struct {
    wxColour colour, background, text;
  } poor[] = {
      {wxColour(0, 255, 0), *wxWHITE, *wxBLACK},               // bright green on a light list
      {wxColour(0, 0, 139), wxColour(40, 40, 40), *wxWHITE},   // dark blue on a dark list
      {wxColour(40, 40, 40), wxColour(40, 40, 40), *wxWHITE},  // the background itself
  };
  for (const auto& c : poor) {
    const wxColour shown = ReadableOn(c.colour, c.background, c.text);
    EXPECT_GE(ContrastRatio(shown, c.background), kMinimumNameContrast)
        << c.colour.GetAsString(wxC2S_CSS_SYNTAX);
    EXPECT_NE(shown, c.colour);
  }
}

}  // namespace
