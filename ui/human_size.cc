// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/human_size.h"

#include <wx/intl.h>

#include <iterator>

wxString HumanReadableSize(uint64_t bytes) {
  if (bytes < 1024) {
    return wxString::Format(_("%llu B"), static_cast<unsigned long long>(bytes));
  }
  static const char* const kUnits[] = {wxTRANSLATE("KiB"), wxTRANSLATE("MiB"), wxTRANSLATE("GiB"),
                                       wxTRANSLATE("TiB")};
  double value = double(bytes) / 1024;
  size_t unit = 0;
  for (uint64_t limit = uint64_t(1) << 20; unit + 1 < std::size(kUnits) && bytes >= limit;
       limit <<= 10) {
    value /= 1024;
    ++unit;
  }
  return wxString::Format("%.1f %s", value, wxGetTranslation(kUnits[unit]));
}
