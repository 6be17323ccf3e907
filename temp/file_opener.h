// SPDX-License-Identifier: GPL-3.0-or-later
// Hands a host file to the desktop's opener (xdg-open), which starts the program associated
// with the file's type.
#pragma once
#include <wx/string.h>

#include <functional>
#include <string>
#include <vector>

// Starts the opener on `path` without waiting for it and without a shell: the program and the
// path are the two words of an argument vector. A relative path is made absolute first, so it
// can never be taken for an option. Returns the process id, or 0 when it could not be started
// (reported through the toolkit's log). The result of the opener itself is never looked at.
long StartFileOpener(const wxString& path);

// Starts a program from its argument vector without waiting for it; returns its process id or
// a value <= 0. The default is the toolkit's asynchronous execution; tests record the calls.
using FileOpenerLauncher = std::function<long(const std::vector<std::string>& argv)>;
void SetFileOpenerLauncher(FileOpenerLauncher launcher);  // an empty function restores it
