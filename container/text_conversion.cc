#include "container/text_conversion.h"

#include <wx/strconv.h>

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
  return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}
