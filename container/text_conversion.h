// SPDX-License-Identifier: GPL-3.0-or-later
// Turning the program's 8-bit (UTF-8) names and paths into message text, and checking that a
// name read from a container can safely become one host file name.
#pragma once
#include <wx/string.h>

#include <string>
#include <vector>

// UTF-8 text as a wide string; bytes that are not valid UTF-8 are widened one by one, so every
// byte of a crafted name still shows up in a message.
wxString Widen(const std::string& text);

// The names of a container path, empty ones dropped: "/a/b", "/a/b/" and "a//b" all give a, b.
std::vector<std::string> SplitContainerPath(const std::string& path);

// The text after the last '/' ("" for a path that ends with '/').
std::string LastPathComponent(const std::string& path);

// True when `name` can be used as a single host file name below a target folder: not empty,
// not "." or "..", and free of '/' and of control characters (0x00 to 0x1F and 0x7F).
bool IsSafeHostName(const std::string& name);

// A name fit for a terminal or a message: control characters (C0, DEL and C1), bytes that are
// not UTF-8 and the backslash become octal escapes (ESC as "\033", "\" as "\134"), so a
// crafted name can neither drive a terminal nor fake a line or another name.
std::string EscapeControlCharacters(const std::string& text);

// A whole message for a terminal: the same escapes, except that line feeds stay and a backslash
// (which starts the escapes of the names inside) is left alone.
std::string EscapeMessageText(const std::string& text);

// A container name or path for a message: EscapeControlCharacters, then Widen.
wxString ShownName(const std::string& text);
