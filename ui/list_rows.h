// SPDX-License-Identifier: GPL-3.0-or-later
// The rows of the folder list and the orders the column headers sort them in: natural,
// case-insensitive name order ("2" before "10", "a" before "B"), size, and modification time;
// folders always come first, and ".." stays on top.
#pragma once
#include <wx/string.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fs/file_system.h"

struct ListRow {
  std::string name;  // as the volume holds it, UTF-8
  bool isFolder = false;
  uint64_t size = 0;  // bytes; 0 for folders and when sizes were not read
  FsTime modified;    // not known where the entry holds none
};

enum class SortColumn { kName = 0, kSize = 1, kModified = 2 };

struct SortOrder {
  SortColumn column = SortColumn::kName;
  bool ascending = true;
};

// <0, 0 or >0 as `a` sorts before, with or after `b` in natural order: runs of digits compare
// by value, everything else without regard to case. Names that differ only in case (or in
// leading zeros) are told apart by their code units, so no two different names compare equal.
int CompareNamesNaturally(const wxString& a, const wxString& b);

// Sorts rows by `order`: ".." first, then folders, then files. Rows that tie on the column
// (equal sizes or times) follow in ascending name order, whichever the direction.
void SortRows(std::vector<ListRow>& rows, SortOrder order);

// The header click on `column`: the same column again reverses the direction; another column
// starts ascending.
SortOrder ClickedHeader(SortOrder current, SortColumn column);

// "YYYY-MM-DD HH:MM" in local time; empty for a time not known.
wxString ModifiedText(const FsTime& modified);
