// SPDX-License-Identifier: GPL-3.0-or-later
#include "container/text_conversion.h"

#include <wx/strconv.h>

#include <cstdio>

wxString Widen(const std::string& text) {
  wxString wide = wxString::FromUTF8(text.data(), text.size());
  if (!wide.empty() || text.empty()) return wide;
  wxString bytes;
  bytes.reserve(text.size());
  for (unsigned char c : text) bytes += wxUniChar(static_cast<unsigned>(c));
  return bytes;
}

std::vector<std::string> SplitContainerPath(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string LastPathComponent(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsSafeHostName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name) {
    if (c == '/' || c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

namespace {

// Length of the well-formed UTF-8 sequence at `i`, or 0.
size_t Utf8Length(const std::string& s, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (lead >= 0xF5) length = 0;
  if (length == 0 || i + length > s.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  }
  const unsigned char second = byte(i + 1);
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
      (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90)) {
    return 0;
  }
  return length;
}

void AppendOctal(std::string& out, unsigned char c) {
  char text[8];
  std::snprintf(text, sizeof text, "\\%03o", c);
  out += text;
}

std::string Escape(const std::string& text, bool message) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t length = Utf8Length(text, i);
    const bool c1 = length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
    if (length == 0) {
      AppendOctal(out, c);
      ++i;
    } else if (c1) {
      AppendOctal(out, c);
      AppendOctal(out, static_cast<unsigned char>(text[i + 1]));
      i += 2;
    } else if ((c == '\\' && !message) || c == 0x7F || (c < 0x20 && !(message && c == '\n'))) {
      AppendOctal(out, c);
      ++i;
    } else {
      out.append(text, i, length);
      i += length;
    }
  }
  return out;
}

}  // namespace

std::string EscapeControlCharacters(const std::string& text) { return Escape(text, false); }

std::string EscapeMessageText(const std::string& text) { return Escape(text, true); }

wxString ShownName(const std::string& text) { return Widen(EscapeControlCharacters(text)); }
