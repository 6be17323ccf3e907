// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/list_rows.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

namespace {

// A moment that sorts as the FAT date and time words do; none for a date word of 0.
FsTime Stamp(uint16_t date, uint16_t time) {
  return FsTime{int64_t{date} << 16 | time, 0, date != 0};
}
ListRow Folder(const char* name, uint16_t date = 0) { return {name, true, 0, Stamp(date, 0)}; }
ListRow File(const char* name, uint32_t size = 0, uint16_t date = 0, uint16_t time = 0) {
  return {name, false, size, Stamp(date, time)};
}

std::vector<std::string> Sorted(std::vector<ListRow> rows, SortOrder order) {
  SortRows(rows, order);
  std::vector<std::string> names;
  for (const ListRow& row : rows) names.push_back(row.name);
  return names;
}

// (year - 1980) * 512 + month * 32 + day
constexpr uint16_t Day(int year, int month, int day) {
  return uint16_t((year - 1980) * 512 + month * 32 + day);
}

TEST(ListRowsTest, SortOrders) {
  const std::vector<ListRow> rows = {
      File("alpha", 5, Day(2024, 1, 3)),
      File("Zeta", 700, Day(2020, 5, 1)),
      File("10", 10, Day(2024, 1, 2)),
      File("B", 5, Day(2021, 1, 1)),
      File("a", 0, Day(2024, 1, 3), 1),
      File("2", 2000, Day(2019, 1, 1)),
      Folder("sub10"),
      Folder("Sub2"),
      Folder(".."),
  };
  const struct {
    const char* name;
    SortOrder order;
    std::vector<std::string> expected;
  } cases[] = {
      {"name ascending",
       {SortColumn::kName, true},
       {"..", "Sub2", "sub10", "2", "10", "a", "alpha", "B", "Zeta"}},
      {"name descending keeps folders first and .. on top",
       {SortColumn::kName, false},
       {"..", "sub10", "Sub2", "Zeta", "B", "alpha", "a", "10", "2"}},
      // Equal sizes follow in ascending name order whichever the direction.
      {"size ascending",
       {SortColumn::kSize, true},
       {"..", "Sub2", "sub10", "a", "alpha", "B", "10", "Zeta", "2"}},
      {"size descending",
       {SortColumn::kSize, false},
       {"..", "Sub2", "sub10", "2", "Zeta", "10", "alpha", "B", "a"}},
      {"modified ascending, the time word after the date",
       {SortColumn::kModified, true},
       {"..", "Sub2", "sub10", "2", "Zeta", "B", "10", "alpha", "a"}},
      {"modified descending",
       {SortColumn::kModified, false},
       {"..", "Sub2", "sub10", "a", "alpha", "10", "B", "Zeta", "2"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Sorted(rows, c.order), c.expected) << c.name;
}

TEST(ListRowsTest, NaturalNameComparison) {
  const struct {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"2", "10", -1},      {"file2.txt", "file10.txt", -1}, {"a", "B", -1}, {"alpha", "Zeta", -1},
      {"Zeta", "zeta", -1},  // only the case differs: told apart by code units
      {"zeta", "zeta", 0},  {"file01", "file1", -1},  // equal values: told apart by code units
      {"x9", "x10y", -1},
  };
  for (const auto& c : cases) {
    const int result = CompareNamesNaturally(wxString::FromUTF8(c.a), wxString::FromUTF8(c.b));
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
    const int back = CompareNamesNaturally(wxString::FromUTF8(c.b), wxString::FromUTF8(c.a));
    EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.b << " vs " << c.a;
  }
}

TEST(ListRowsTest, HeaderClicksReverseTheSameColumnAndStartOthersAscending) {
  SortOrder order;
  order = ClickedHeader(order, SortColumn::kName);
  EXPECT_EQ(order.column, SortColumn::kName);
  EXPECT_FALSE(order.ascending);
  order = ClickedHeader(order, SortColumn::kSize);
  EXPECT_EQ(order.column, SortColumn::kSize);
  EXPECT_TRUE(order.ascending);
  order = ClickedHeader(order, SortColumn::kSize);
  EXPECT_FALSE(order.ascending);
  order = ClickedHeader(order, SortColumn::kName);
  EXPECT_TRUE(order.ascending);
}

// Local times as the list shows them; a time the entry does not hold shows nothing.
TEST(ListRowsTest, ModifiedText) {
  EXPECT_EQ(ModifiedText(FsTime{}), "");
  const struct {
    int year, month, day, hour, minute;
    const char* text;
  } cases[] = {{2024, 2, 29, 13, 5, "2024-02-29 13:05"},
               {1980, 1, 1, 0, 0, "1980-01-01 00:00"},
               {2107, 12, 31, 23, 59, "2107-12-31 23:59"}};
  for (const auto& c : cases) {
    std::tm local{};
    local.tm_year = c.year - 1900;
    local.tm_mon = c.month - 1;
    local.tm_mday = c.day;
    local.tm_hour = c.hour;
    local.tm_min = c.minute;
    local.tm_isdst = -1;
    EXPECT_EQ(ModifiedText(FsTime{std::mktime(&local), 0, true}), c.text);
  }
}

}  // namespace
