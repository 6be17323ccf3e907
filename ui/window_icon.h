// SPDX-License-Identifier: GPL-3.0-or-later
// The 16 by 16 picture of the main window: a small padlock.
#pragma once
#include <wx/icon.h>

wxIcon VaultlensIcon();
