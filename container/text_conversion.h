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
// not "." or "..", and free of '/' and NUL.
bool IsSafeHostName(const std::string& name);
