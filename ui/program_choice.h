// SPDX-License-Identifier: GPL-3.0-or-later
// The programs the desktop offers for a file: those whose desktop entries declare its type
// (guessed from its name and first bytes, as file managers do), and starting one on the file.
#pragma once
#include <wx/string.h>

#include <functional>
#include <vector>

struct ProgramChoice {
  wxString id;    // the desktop entry's id ("org.gnome.TextEditor.desktop")
  wxString name;  // its name as the desktop shows it
  bool operator==(const ProgramChoice&) const = default;
};

// The programs for the file at `path`, the type's default first; empty when no desktop entry
// declares the type.
std::vector<ProgramChoice> ProgramsForFile(const wxString& path);
// Whether the desktop has a default program for the type of the file at `path` (the one the
// desktop's opener starts).
bool HasDefaultProgram(const wxString& path);
// Starts the program of desktop entry `id` on the file at `path` without waiting for it; false
// (the reason in the toolkit's log) when it could not be started.
bool StartProgram(const wxString& id, const wxString& path);

// The seam the window reaches these through; tests put their own desktop in its place.
struct ProgramDesktop {
  std::function<std::vector<ProgramChoice>(const wxString& path)> programsFor = ProgramsForFile;
  std::function<bool(const wxString& path)> hasDefault = HasDefaultProgram;
  std::function<bool(const wxString& id, const wxString& path)> start = StartProgram;
};
