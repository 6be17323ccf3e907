// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/window_icon.h"

namespace {

// clang-format off
const char* const kPadlock[] = {
    "16 16 5 1",
    "  c None",
    ". c #3A3F4B",
    "o c #E0B000",
    "O c #A07800",
    "k c #202020",
    "                ",
    "     ......     ",
    "    ..    ..    ",
    "   ..      ..   ",
    "   ..      ..   ",
    "   ..      ..   ",
    "  OOOOOOOOOOOO  ",
    "  OooooooooooO  ",
    "  OooooooooooO  ",
    "  OoooookooooO  ",
    "  OooookkkoooO  ",
    "  OoooookooooO  ",
    "  OoooookooooO  ",
    "  OooooooooooO  ",
    "  OOOOOOOOOOOO  ",
    "                ",
};
// clang-format on

}  // namespace

wxIcon VaultlensIcon() { return wxIcon(kPadlock); }
