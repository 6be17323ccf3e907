// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/list_rows.h"

#include <wx/arrstr.h>

#include <algorithm>

#include "container/name_order.h"
#include <ctime>

namespace {

wxString Wide(const std::string& name) { return wxString::FromUTF8(name); }

// The row's rank before any column is compared: "..", folders, files.
int Group(const ListRow& row) {
  if (row.isFolder && row.name == "..") return 0;
  return row.isFolder ? 1 : 2;
}

// An unknown time counts as the lowest value, so such rows come first among their group when
// ascending and last when descending.
int64_t Stamp(const ListRow& row) { return row.modified.known ? row.modified.seconds : INT64_MIN; }

}  // namespace

int CompareNamesNaturally(const wxString& a, const wxString& b) {
  const int natural = wxCmpNaturalGeneric(a, b);
  if (natural != 0) return natural;
  // Natural order can call different names equal, such as "a" and "A"; the second comparison
  // settles those, so 0 is left for names neither of which is less.
  const std::string left = a.utf8_string();
  const std::string right = b.utf8_string();
  if (Utf16Less()(left, right)) return -1;
  return Utf16Less()(right, left) ? 1 : 0;
}

void SortRows(std::vector<ListRow>& rows, SortOrder order) {
  // Names are widened once, not in every comparison.
  std::vector<std::pair<wxString, ListRow>> keyed;
  keyed.reserve(rows.size());
  // std::move is only a cast here: the name is widened before the row is moved into the pair.
  for (ListRow& row : rows) keyed.emplace_back(Wide(row.name), std::move(row));
  const int direction = order.ascending ? 1 : -1;
  std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& x, const auto& y) {
    const ListRow& a = x.second;
    const ListRow& b = y.second;
    // Direction is not applied to the group, so ".." and the folders stay on top in descending
    // order too.
    if (Group(a) != Group(b)) return Group(a) < Group(b);
    int byColumn = 0;
    if (order.column == SortColumn::kSize && a.size != b.size) {
      byColumn = a.size < b.size ? -1 : 1;
    } else if (order.column == SortColumn::kModified && Stamp(a) != Stamp(b)) {
      byColumn = Stamp(a) < Stamp(b) ? -1 : 1;
    }
    // Sizes 5 and 9, descending: -1 * -1 gives 1, so 5 does not go before 9.
    if (byColumn != 0) return byColumn * direction < 0;
    const int byName = CompareNamesNaturally(x.first, y.first);
    // Rows with equal sizes or times fall back to ascending names, whichever way the column runs.
    return (order.column == SortColumn::kName ? byName * direction : byName) < 0;
  });
  rows.clear();
  for (auto& [key, row] : keyed) rows.push_back(std::move(row));
}

SortOrder ClickedHeader(SortOrder current, SortColumn column) {
  if (current.column == column) return {column, !current.ascending};
  return {column, true};
}

wxString ModifiedText(const FsTime& modified) {
  std::tm t{};
  const time_t seconds = static_cast<time_t>(modified.seconds);
  // An unknown or unconvertible time gives empty text.
  if (!modified.known || localtime_r(&seconds, &t) == nullptr) return wxString();
  return wxString::Format("%04d-%02d-%02d %02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                          t.tm_hour, t.tm_min);
}
