// SPDX-License-Identifier: GPL-3.0-or-later
// Writing entry sets: name checks, numbered aliases, slot counts in UTF-16 units, finding room
// in a folder, deleting sets.
#include "fat/entry_write.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "fat/allocation_table.h"
#include "tests/fat/folder_fixture.h"

namespace {

// Adds `name` to the folder; the entry is returned through `entry`. AddEntry's result.
FatError AddResult(FatPartition* p, const std::string& name, uint32_t folder = 0,
                   FatDirEntry* entry = nullptr) {
  FatDirEntry local{};
  FatDirEntry* e = entry != nullptr ? entry : &local;
  std::memset(e, 0, sizeof *e);
  std::memcpy(e->name, name.data(), std::min(name.size(), kFatNameSize - 1));
  return AddEntry(p, e, folder);
}
bool Add(FatPartition* p, const std::string& name, uint32_t folder = 0,
         FatDirEntry* entry = nullptr) {
  return AddResult(p, name, folder, entry) == 0;
}

uint32_t SlotIndex(const DirPos& pos) { return pos.sector * 16 + static_cast<uint32_t>(pos.slot); }

TEST(EntryWrite, NumberedAliases) {
  struct Case {
    const char* name;
    const char* alias;
  } cases[] = {
      {"report.txt", "REPOR~01.TXT"},
      {"a.b.c", "AB___~01.C"},
      {".profile", "_____~01.PRO"},
      {"Makefile", "MAKEF~01"},
      {"日本語.txt", "_____~01.TXT"},
      {"x.a b", "X____~01.AB"},
      {"abc.", "ABC__~01"},
      {"Sixchr.jpeg", "SIXCH~01.JPE"},
      {"my+file,v2;x.t=t", "MYFIL~01.TT"},
  };
  for (const Case& c : cases) {
    RootFolder f;
    FatDirEntry e;
    ASSERT_TRUE(Add(f.partition, c.name, 0, &e)) << c.name;
    EXPECT_EQ(ShortNameText(e.raw), c.alias) << c.name;
    EXPECT_EQ(e.raw[kEntryCaseFlags], 0) << c.name;
  }
  RootFolder f;
  FatDirEntry e;
  ASSERT_TRUE(Add(f.partition, "report.txt", 0, &e));
  ASSERT_TRUE(Add(f.partition, "reporting.txt", 0, &e));
  EXPECT_EQ(ShortNameText(e.raw), "REPOR~02.TXT");
  EXPECT_EQ(f.Names(), (std::vector<std::string>{"report.txt", "reporting.txt"}));
  // A name ending in a dot has no extension: its alias must not collide with one that has none.
  ASSERT_TRUE(Add(f.partition, "abc.", 0, &e));
  ASSERT_TRUE(Add(f.partition, "abc", 0, &e));
  EXPECT_EQ(ShortNameText(e.raw), "ABC__~02");
}

TEST(EntryWrite, AliasesGoOnAfter99) {
  RootFolder f;
  FatDirEntry e;
  for (int i = 1; i <= 101; ++i) {
    ASSERT_TRUE(Add(f.partition, "report " + std::to_string(i) + ".txt", 0, &e)) << i;
    char expected[16];
    std::snprintf(expected, sizeof expected, i < 100 ? "REPOR~%02d.TXT" : "REPO~%d.TXT", i);
    ASSERT_EQ(ShortNameText(e.raw), expected);
  }
  EXPECT_EQ(f.Names().size(), 101u);
  ASSERT_TRUE(Add(f.partition, "report 100.doc", 0, &e));  // another extension starts at ~01
  EXPECT_EQ(ShortNameText(e.raw), "REPOR~01.DOC");
  // A freed number is taken again first.
  ASSERT_TRUE(RemoveEntry(f.partition, &e));
  FatDirEntry third;
  ASSERT_TRUE(LookupPath(f.partition, &third, "/report 3.txt"));
  ASSERT_TRUE(RemoveEntry(f.partition, &third));
  ASSERT_TRUE(Add(f.partition, "report again.txt", 0, &e));
  EXPECT_EQ(ShortNameText(e.raw), "REPOR~03.TXT");
}

// The tail grows by a digit each time the shorter numbers are all taken.
TEST(EntryWrite, AliasTailsGrowWithTheNumber) {
  // The alias with number n: as many letters of VACATI as the tail leaves room for.
  auto form = [](uint32_t n) {
    std::string tail = "~" + std::string(n < 10 ? "0" : "") + std::to_string(n);
    return std::string("VACATI").substr(0, 8 - tail.size()) + tail + ".JPG";
  };
  std::unordered_set<std::string> taken;
  uint8_t alias[11];
  auto pick = [&]() {
    return PickShortAlias("Vacation day.jpg", taken, alias) ? ShortNameText(alias) : "none";
  };
  EXPECT_EQ(pick(), "VACAT~01.JPG");
  struct Step {
    uint32_t takenUpTo;
    const char* next;
  } steps[] = {
      {9, "VACAT~10.JPG"},
      {99, "VACA~100.JPG"},
      {999, "VAC~1000.JPG"},
      {9999, "VA~10000.JPG"},
  };
  uint32_t filled = 0;
  for (const Step& step : steps) {
    while (filled < step.takenUpTo) taken.insert(form(++filled));
    EXPECT_EQ(pick(), step.next) << step.takenUpTo;
  }
  // A gap is filled first.
  taken.erase(form(4711));
  EXPECT_EQ(pick(), "VAC~4711.JPG");
}

TEST(EntryWrite, SlotsCountUtf16Units) {
  struct Case {
    const char* label;
    std::string name;
    uint32_t slots;
  } cases[] = {
      {"13 units", std::string(13, 'a'), 2},
      {"14 units", std::string(14, 'a'), 3},
      {"255 units", std::string(255, 'a'), 21},
      {"7 emoji = 14 units", "😀😀😀😀😀😀😀", 3},
      {"13 CJK = 13 units", "一二三四五六七八九十百千万", 2},
  };
  for (const Case& c : cases) {
    RootFolder f;
    FatDirEntry e;
    ASSERT_TRUE(Add(f.partition, c.name, 0, &e)) << c.label;
    EXPECT_EQ(SlotIndex(e.shortPos) - SlotIndex(e.setStart) + 1, c.slots) << c.label;
    EXPECT_EQ(f.Names(), std::vector<std::string>{c.name}) << c.label;
  }
}

TEST(EntryWrite, RefusedNames) {
  const std::string invalid[] = {
      "",
      "   ",
      "\xE9t\xE9",
      "a:b",
      "a\\b",
      "a/b",
      "a*b",
      "a?b",
      "a\"b",
      "a<b",
      "a>b",
      "a|b",
      "a\x01"
      "b",
      "a\x7F"
      "b",
      "a\xC2\x85"
      "b",
      std::string(256, 'n'),
      std::string(128, 'n') + "😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀",
  };
  for (const std::string& name : invalid) {
    RootFolder f;
    EXPECT_EQ(AddResult(f.partition, name), kFatBadName) << name;
    EXPECT_TRUE(f.Names().empty()) << name;
  }
  // The dot names, also once trimmed, would hide the entry from every listing.
  for (const char* name : {".", "..", " .. ", ".. ", "  ."}) {
    RootFolder f;
    EXPECT_EQ(AddResult(f.partition, name), kFatBadPath) << name;
    EXPECT_TRUE(f.Names().empty()) << name;
  }
  RootFolder f;
  FatDirEntry e;
  ASSERT_TRUE(Add(f.partition, "  ab  ", 0, &e));
  EXPECT_STREQ(e.name, "ab");
  EXPECT_EQ(AddResult(f.partition, "ab"), kFatExists);
  EXPECT_EQ(AddResult(f.partition, "AB "), kFatExists);       // a name differing in case only
  EXPECT_EQ(AddResult(f.partition, "ab___~01"), kFatExists);  // the alias of "ab"
  EXPECT_EQ(f.Names(), std::vector<std::string>{"ab"});
  EXPECT_TRUE(Add(f.partition, "...", 0, &e));
  EXPECT_TRUE(Add(f.partition, ".. x", 0, &e));
  EXPECT_TRUE(Add(f.partition, "été.txt"));
  EXPECT_TRUE(Add(f.partition, std::string(127, 'n') + std::string(64, 'x') +
                                   "😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀"));
}

// A subfolder of one 512-byte cluster whose slots a test lays out: '.' '..' 'L'ive 'D'eleted
// '0' end marker.
struct SubFolder {
  explicit SubFolder(const char* layout) {
    p = f.partition;
    cluster = FatExtendChain(p, 0);
    for (uint32_t i = 0; layout[i] != '\0'; ++i) {
      std::vector<uint8_t> slot(32, 0);
      switch (layout[i]) {
        case '.':
          slot = ShortSlot(i == 0 ? ".          " : "..         ", kAttrFolder);
          break;
        case 'L':
          slot = ShortSlot("LIVE    TXT");
          slot[7] = static_cast<uint8_t>('A' + i);
          break;
        case 'D':
          slot = ShortSlot(
              "\xE5"
              "EAD    TXT");
          break;
        default:
          break;
      }
      Put(i, slot);
    }
  }
  void Put(uint32_t i, const std::vector<uint8_t>& slot) {
    CacheWrite(p->cache, slot.data(), ClusterFirstSector(p, cluster), i * 32, 32);
  }
  uint8_t First(uint32_t c, uint32_t i) {
    uint8_t b;
    CacheRead(p->cache, &b, ClusterFirstSector(p, c) + i / 16, (i % 16) * 32, 1);
    return b;
  }
  RootFolder f;
  FatPartition* p;
  uint32_t cluster;
};

TEST(EntryWrite, FindingRoom) {
  {
    SCOPED_TRACE("3 slots: the deleted run, then the end marker's slot");
    SubFolder s("..DD0");
    FatDirEntry e;
    ASSERT_TRUE(Add(s.p, std::string(20, 'n'), s.cluster, &e));
    EXPECT_EQ(e.setStart.slot, 2);
    EXPECT_EQ(e.shortPos.slot, 4);
    EXPECT_EQ(s.First(s.cluster, 5), 0);
  }
  {
    SCOPED_TRACE("4 slots: one past the former end marker");
    SubFolder s("..DD0");
    s.Put(5, ShortSlot("GARBAGE TXT"));  // beyond the end marker: free to use
    s.Put(6, ShortSlot("GARBAGE TXT"));
    FatDirEntry e;
    ASSERT_TRUE(Add(s.p, std::string(30, 'n'), s.cluster, &e));
    EXPECT_EQ(e.setStart.slot, 2);
    EXPECT_EQ(e.shortPos.slot, 5);
    EXPECT_EQ(s.First(s.cluster, 6), 0);  // the new end marker
  }
  {
    SCOPED_TRACE("2 slots in an earlier run of three deleted slots");
    SubFolder s("..DDDL0");
    FatDirEntry e;
    ASSERT_TRUE(Add(s.p, "short", s.cluster, &e));
    EXPECT_EQ(e.setStart.slot, 2);
    EXPECT_EQ(e.shortPos.slot, 3);
    EXPECT_EQ(s.First(s.cluster, 4), 0xE5);
    EXPECT_EQ(s.First(s.cluster, 6), 0);
  }
  {
    SCOPED_TRACE("a set that continues in a new cluster");
    SubFolder s("..LLLLLLLLLLLLL0");
    FatDirEntry e;
    ASSERT_TRUE(Add(s.p, std::string(20, 'n'), s.cluster, &e));
    uint32_t next = FatGet(s.p, s.cluster);
    ASSERT_TRUE(IsDataCluster(s.p, next));
    EXPECT_EQ(e.setStart.cluster, s.cluster);
    EXPECT_EQ(e.setStart.slot, 15);
    EXPECT_EQ(e.shortPos.cluster, next);
    EXPECT_EQ(e.shortPos.slot, 1);
    for (uint32_t i = 2; i < 16; ++i) EXPECT_EQ(s.First(next, i), 0) << i;
    EXPECT_EQ(FatGet(s.p, next), EndOfChain);
    EXPECT_EQ(s.f.Names(s.cluster).back(), std::string(20, 'n'));
  }
  {
    SCOPED_TRACE("a full fixed root");
    RootFolder f;
    const uint32_t slots = (f.partition->firstDataSector - f.partition->rootDirStart) * 16;
    for (uint32_t i = 0; i + 1 < slots; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "F%07uTXT", i % 10000000u);
      f.Put(i, ShortSlot(name));
    }
    EXPECT_EQ(AddResult(f.partition, "x"), kFatNoSpace);
    EXPECT_EQ(f.Names().size(), slots - 1);
  }
}

TEST(EntryWrite, RemoveMarksTheWholeSet) {
  RootFolder f;
  FatDirEntry e;
  ASSERT_TRUE(Add(f.partition, "keep.txt"));
  ASSERT_TRUE(Add(f.partition, std::string(20, 'r'), 0, &e));  // two long-name slots
  ASSERT_TRUE(Add(f.partition, "after.txt"));
  ASSERT_TRUE(RemoveEntry(f.partition, &e));
  for (uint32_t i = 2; i <= 4; ++i) {
    uint8_t b;
    CacheRead(f.partition->cache, &b, f.partition->rootDirStart, i * 32, 1);
    EXPECT_EQ(b, 0xE5) << i;
  }
  EXPECT_EQ(f.Names(), (std::vector<std::string>{"keep.txt", "after.txt"}));
}

}  // namespace
