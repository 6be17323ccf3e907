// SPDX-License-Identifier: GPL-3.0-or-later
// Contrast between a text colour and its background, as the Web Content Accessibility
// Guidelines (WCAG 2) define it: relative luminance from linearised sRGB channels, and the ratio
// (L1 + 0.05) / (L2 + 0.05) of the lighter to the darker, from 1 (same) to 21 (black on white).
#pragma once
#include <wx/colour.h>

// 0 for black up to 1 for white; the alpha channel is ignored.
double RelativeLuminance(const wxColour& colour);
// The same whichever colour is given first.
double ContrastRatio(const wxColour& first, const wxColour& second);

// The smallest ratio at which coloured file names stay readable beside the plain ones: the
// guidelines' 4.5:1 for text of the usual size (the names are no larger than body text).
inline constexpr double kMinimumNameContrast = 4.5;

// `colour` itself when it reaches kMinimumNameContrast on `background`; otherwise `colour` mixed
// with `text` (the list's plain text colour, readable there) in steps of a tenth, the first mix
// that does. A rule chosen for a light theme thus stays legible on a dark one.
wxColour ReadableOn(const wxColour& colour, const wxColour& background, const wxColour& text);
