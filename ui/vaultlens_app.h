// SPDX-License-Identifier: GPL-3.0-or-later
// The application object: creates and shows the main window and opens the container named as
// the first command-line argument.
#pragma once
#include <wx/app.h>

#include <vector>

class VaultlensFrame;

class VaultlensApp : public wxApp {
 public:
  bool OnInit() override;
};

// What OnInit does with the program's arguments (args[0] is the program): the frame, shown, with
// the password question for args[1] queued for the event loop when given.
VaultlensFrame* ShowMainWindow(const std::vector<wxString>& args);
