// SPDX-License-Identifier: GPL-3.0-or-later
// Reading folders: long names in UTF-16 with surrogates, checksums, skipped slots, the end of a
// folder, 8.3 names as Windows shows them, path lookup.
#include "fat/dir_entry.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <memory>

#include "fat/allocation_table.h"
#include "fat/name_text.h"
#include "fat/path_lookup.h"
#include "tests/fat/folder_fixture.h"
#include "tests/fat/test_partition.h"

namespace {

using Names = std::vector<std::string>;

TEST(DirEntry, LongNamesDecodeFromUtf16) {
  struct Case {
    const char* label;
    std::u16string stored;
    std::string shown;
  } cases[] = {
      {"13 units fill one slot without terminator", u"thirteen-char", "thirteen-char"},
      {"14 units", u"fourteen-chars", "fourteen-chars"},
      {"accents", u"Größe café", "Größe café"},
      {"CJK", u"日本語のファイル", "日本語のファイル"},
      {"surrogate pairs", u"party 🎉😀.txt", "party 🎉😀.txt"},
      {"lone high surrogate", std::u16string(u"a") + char16_t(0xD83C) + u"b",
       "a\xEF\xBF\xBD"
       "b"},
      {"lone low surrogate", std::u16string(u"a") + char16_t(0xDF89), "a\xEF\xBF\xBD"},
      {"255 units", std::u16string(255, u'x'), std::string(255, 'x')},
      {"255 units of CJK", std::u16string(255, u'字'),
       [] {
         std::string s;
         for (int i = 0; i < 255; ++i) s += "字";
         return s;
       }()},
  };
  for (const Case& c : cases) {
    RootFolder f;
    f.PutNamed(0, c.stored, "ALIAS~01TXT");
    EXPECT_EQ(f.Names(), Names{c.shown}) << c.label;
  }
}

TEST(DirEntry, NamesThatShareLowBytesStayApart) {
  // U+0141 and U+0041 share the low byte 0x41; keeping only low bytes would make them one name.
  RootFolder f;
  uint32_t i = f.PutNamed(0, u"\u0141.txt", "L_____~1TXT", 0, 0, 1);
  f.PutNamed(i, u"A.txt", "A_____~1TXT", 0, 0, 2);
  EXPECT_EQ(f.Names(), (Names{"Ł.txt", "A.txt"}));
  FatDirEntry e;
  ASSERT_TRUE(LookupPath(f.partition, &e, "/A.txt"));
  EXPECT_EQ(EntrySize(&e), 2u);
  ASSERT_TRUE(LookupPath(f.partition, &e, "/Ł.txt"));
  EXPECT_EQ(EntrySize(&e), 1u);
}

TEST(DirEntry, LongNameMustMatchItsShortEntry) {
  {
    SCOPED_TRACE("checksum differs: the short name, and the set starts at the short entry");
    RootFolder f;
    std::vector<uint8_t> shortSlot = ShortSlot("REAL    TXT");
    for (const auto& s : LongSlots(u"long name.txt", 0x12)) f.Put(0, s);
    f.Put(1, shortSlot);
    FatDirEntry e;
    ASSERT_TRUE(DirFirstEntry(f.partition, &e, 0));
    EXPECT_STREQ(e.name, "REAL.TXT");
    EXPECT_EQ(e.setStart.slot, 1);
    EXPECT_EQ(e.shortPos.slot, 1);
  }
  for (bool matches : {true, false}) {
    SCOPED_TRACE(matches ? "deleted entry between, checksum matches"
                         : "deleted entry between, checksum of the deleted one");
    RootFolder f;
    std::vector<uint8_t> live = ShortSlot("LIVE    TXT");
    std::vector<uint8_t> dead = ShortSlot(
        "\xE5"
        "EAD    TXT");
    uint8_t sum = ShortNameChecksum(matches ? live.data() : dead.data());
    f.Put(0, LongSlots(u"the long name", sum)[0]);
    f.Put(1, dead);
    f.Put(2, live);
    FatDirEntry e;
    ASSERT_TRUE(DirFirstEntry(f.partition, &e, 0));
    EXPECT_STREQ(e.name, matches ? "the long name" : "LIVE.TXT");
    EXPECT_EQ(e.setStart.slot, matches ? 0 : 2);
  }
  {
    SCOPED_TRACE("slot numbers out of range or out of order");
    RootFolder f;
    std::vector<uint8_t> shortSlot = ShortSlot("PLAIN   TXT");
    auto slots = LongSlots(u"abcdefghijklmnopqrstuvwxyz0123", ShortNameChecksum(shortSlot.data()));
    f.Put(0, slots[0]);  // slot 3 (last), then slot 1: slot 2 is missing
    f.Put(1, slots[2]);
    f.Put(2, shortSlot);
    std::vector<uint8_t> bad = LongSlots(u"x", ShortNameChecksum(shortSlot.data()))[0];
    bad[0] = 0x40 | 21;
    f.Put(3, bad);
    f.Put(4, shortSlot);
    EXPECT_EQ(f.Names(), (Names{"PLAIN.TXT", "PLAIN.TXT"}));
  }
}

TEST(DirEntry, SkippedSlotsAndTheEndOfAFolder) {
  RootFolder f;
  f.Put(0, ShortSlot("VOLUME  LBL", kAttrVolumeLabel));
  f.Put(1, ShortSlot("\xE5"
                     "ELETED TXT"));
  f.Put(2, ShortSlot("\x01"
                     "CTRL   TXT"));
  f.Put(3, ShortSlot(" SPACE  TXT"));
  f.Put(4, ShortSlot("ONE     TXT"));
  f.Put(5, std::vector<uint8_t>(32, 0));  // end marker
  f.Put(6, ShortSlot("HIDDEN  TXT"));
  EXPECT_EQ(f.Names(), Names{"ONE.TXT"});
  // A long name survives a volume label or a deleted entry between it and its short entry.
  RootFolder g;
  std::vector<uint8_t> shortSlot = ShortSlot("KEPT    TXT");
  g.Put(0, LongSlots(u"kept long", ShortNameChecksum(shortSlot.data()))[0]);
  g.Put(1, ShortSlot("LABEL      ", kAttrVolumeLabel));
  g.Put(2, shortSlot);
  EXPECT_EQ(g.Names(), Names{"kept long"});
}

TEST(DirEntry, FixedRootEndsAfterItsLastSector) {
  RootFolder f;
  const uint32_t slots = (f.partition->firstDataSector - f.partition->rootDirStart) * 16;
  for (uint32_t i = 0; i < slots; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%07uTXT", i % 10000000u);
    f.Put(i, ShortSlot(name));
  }
  EXPECT_EQ(f.Names().size(), slots);
}

TEST(DirEntry, ShortNameForms) {
  struct Case {
    const char* stored;
    uint8_t caseFlags;
    const char* text;   // ShortNameText: as stored
    const char* shown;  // the entry's name
  } cases[] = {
      {"README  TXT", 0, "README.TXT", "README.TXT"},
      {"MAKEFILE   ", 0, "MAKEFILE", "MAKEFILE"},
      {"A       B  ", 0, "A.B", "A.B"},
      {"README  TXT", 0x08, "README.TXT", "readme.TXT"},
      {"README  TXT", 0x10, "README.TXT", "README.txt"},
      {"README  TXT", 0x18, "README.TXT", "readme.txt"},
      {"\x90T\x90     TXT", 0x00, "\x90T\x90.TXT", "ÉTÉ.TXT"},
      {"\x90T\x90     TXT", 0x08, "\x90T\x90.TXT", "été.TXT"},
      {"\xA5\x9D\xE1\x9E    \x8E  ", 0x18, "\xA5\x9D\xE1\x9E.\x8E", "ñøß×.ä"},
      // A first byte 0xE5 is stored as 0x05 (0xE5 marks a deleted entry): a live name.
      {"\x05KANJI  TXT", 0x00, "\x05KANJI.TXT", "ÕKANJI.TXT"},
      {"\x05KANJI  TXT", 0x08, "\x05KANJI.TXT", "õkanji.TXT"},
  };
  for (const Case& c : cases) {
    RootFolder f;
    f.Put(0, ShortSlot(c.stored, 0, 0, 0, c.caseFlags));
    FatDirEntry e;
    ASSERT_TRUE(DirFirstEntry(f.partition, &e, 0)) << c.shown;
    EXPECT_EQ(ShortNameText(e.raw), c.text) << c.shown;
    EXPECT_STREQ(e.name, c.shown) << c.text;
    FatDirEntry found;
    EXPECT_TRUE(LookupPath(f.partition, &found, (std::string("/") + c.shown).c_str())) << c.shown;
  }
  uint8_t dot[11], dotdot[11], deleted[11];
  std::memcpy(dot, ".          ", 11);
  std::memcpy(dotdot, "..         ", 11);
  std::memcpy(deleted,
              "\xE5"
              "BC     TXT",
              11);
  EXPECT_EQ(ShortNameText(dot), ".");
  EXPECT_EQ(ShortNameText(dotdot), "..");
  EXPECT_EQ(ShortNameText(deleted), "");
}

TEST(DirEntry, CodePage850AgreesWithIconv) {
  iconv_t cd = iconv_open("UTF-8", "CP850");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  for (int byte = 0x20; byte < 0x100; ++byte) {
    if (byte == 0x7F) continue;
    char in[1] = {static_cast<char>(byte)};
    char out[8] = {};
    char* inp = in;
    char* outp = out;
    size_t inLeft = 1, outLeft = sizeof out;
    ASSERT_NE(iconv(cd, &inp, &inLeft, &outp, &outLeft), static_cast<size_t>(-1)) << byte;
    uint8_t b = static_cast<uint8_t>(byte);
    EXPECT_EQ(Cp850ToUtf8(&b, 1, false), std::string(out)) << "byte " << byte;
  }
  iconv_close(cd);
}

TEST(DirEntry, LookupPath) {
  RootFolder f(16, 5000);
  FatPartition* p = f.partition;
  // Root: a.txt (file), x (file), X (folder holding y), sub (folder holding deep/z.txt).
  uint32_t folderX = FatLinkNext(p, 0);
  uint32_t folderSub = FatLinkNext(p, 0);
  uint32_t folderDeep = FatLinkNext(p, 0);
  uint32_t i = f.PutNamed(0, u"a.txt", "A_____~1TXT", 0, 0, 11);
  i = f.PutNamed(i, u"x", "X_____~1   ", 0, 0, 22);
  i = f.PutNamed(i, u"X", "X_____~2   ", kAttrFolder, folderX);
  f.PutNamed(i, u"sub", "SUB____~1  ", kAttrFolder, folderSub);
  auto putIn = [&](uint32_t folder, uint32_t index, const std::vector<uint8_t>& slot) {
    CacheWrite(p->cache, slot.data(), ClusterFirstSector(p, folder), index * 32, 32);
  };
  putIn(folderX, 0, ShortSlot(".          ", kAttrFolder, folderX));
  putIn(folderX, 1, ShortSlot("..         ", kAttrFolder, 0));
  putIn(folderX, 2, ShortSlot("Y          ", 0, 0, 33));
  putIn(folderSub, 0, ShortSlot(".          ", kAttrFolder, folderSub));
  putIn(folderSub, 1, ShortSlot("..         ", kAttrFolder, 0));
  putIn(folderSub, 2, ShortSlot("DEEP       ", kAttrFolder, folderDeep));
  putIn(folderDeep, 0, ShortSlot(".          ", kAttrFolder, folderDeep));
  putIn(folderDeep, 1, ShortSlot("..         ", kAttrFolder, folderSub));
  putIn(folderDeep, 2, ShortSlot("Z       TXT", 0, 0, 44));

  struct Case {
    const char* path;
    bool found;
    int64_t size;  // -1: a folder, -2: the made-up root
  } cases[] = {
      {"/", true, -2},
      {".", true, -2},
      {"///", true, -2},
      {"", false, 0},
      {"/a.txt", true, 11},
      {"A.TXT", true, 11},
      {"/A_____~1.TXT", true, 11},
      {"/x", true, 22},
      {"x/y", true, 33},
      {"/X/Y", true, 33},
      {"//sub//deep//z.txt", true, 44},
      {"/sub/deep/", true, -1},
      {"/sub/deep/../deep/./z.txt", true, 44},
      {"/sub/deep/../../a.txt", true, 11},
      {"/sub/..", true, -1},
      {"/..", false, 0},
      {"/a.txt/", false, 0},
      {"/missing", false, 0},
      {"/sub/missing/z.txt", false, 0},
  };
  for (const Case& c : cases) {
    FatDirEntry e;
    bool found = LookupPath(p, &e, c.path);
    ASSERT_EQ(found, c.found) << c.path;
    if (!found) continue;
    if (c.size == -2) {
      EXPECT_STREQ(e.name, ".") << c.path;
      EXPECT_EQ(EntryFirstCluster(&e), p->rootCluster) << c.path;
    } else if (c.size == -1) {
      EXPECT_TRUE(EntryAttributes(&e) & kAttrFolder) << c.path;
    } else {
      EXPECT_EQ(EntrySize(&e), static_cast<uint32_t>(c.size)) << c.path;
    }
  }
  // Resolution up to a point in the path: the folder that would hold the last component.
  const char* path = "/sub/deep/new.txt";
  FatDirEntry e;
  ASSERT_TRUE(LookupPath(p, &e, path, path + 9));
  EXPECT_EQ(EntryFirstCluster(&e), folderDeep);
  ASSERT_TRUE(LookupPath(p, &e, path, path + 0));
  EXPECT_STREQ(e.name, ".");
  // Components too long for any name fail at once; long ones are searched for.
  EXPECT_FALSE(LookupPath(p, &e, ("/" + std::string(kFatNameSize, 'a')).c_str()));
  EXPECT_FALSE(LookupPath(p, &e, ("/" + std::string(256, 'a')).c_str()));
}

// Several entries whose names differ only in case: an exact match, in the long name or in the
// stored 8.3 name, wins wherever it lies in the folder; otherwise the first match ignoring case.
TEST(DirEntry, ExactNameWinsOverOneDifferingInCase) {
  RootFolder f;
  FatPartition* p = f.partition;
  f.Put(0, ShortSlot("CASE    TXT", 0, 0, 1));
  uint32_t i = f.PutNamed(1, u"case.txt", "CASE_~01TXT", 0, 0, 2);
  f.PutNamed(i, u"Case.txt", "CASE_~02TXT", 0, 0, 3);
  struct Case {
    const char* path;
    uint32_t size;
  } cases[] = {
      {"/CASE.TXT", 1},     {"/case.txt", 2}, {"/Case.txt", 3},
      {"/CASE_~02.TXT", 3}, {"/cAsE.tXt", 1}, {"/case_~01.txt", 2},
  };
  for (const Case& c : cases) {
    FatDirEntry e;
    ASSERT_TRUE(LookupPath(p, &e, c.path)) << c.path;
    EXPECT_EQ(EntrySize(&e), c.size) << c.path;
    FatError error = 0;
    FatEntryInfo info;
    ASSERT_EQ(FatFindEntry(error, TestPartition(), c.path, &info), 1) << c.path;
    EXPECT_EQ(info.size, c.size) << c.path;
  }
}

// The lookup offered to the layers above: what an import must treat as an existing target.
TEST(DirEntry, FindEntryForCallersAbove) {
  RootFolder f;
  uint32_t i = f.PutNamed(0, u"Report.txt", "REPORT  TXT", 0, 0, 5);
  f.PutNamed(i, u"my holiday photos.txt", "MYHOLI~1TXT", 0, 0, 7);
  struct Case {
    const char* path;
    int result;
    const char* name;
  } cases[] = {
      {"/REPORT.TXT", 1, "Report.txt"},
      {"/report.txt", 1, "Report.txt"},
      {"/MYHOLI~1.TXT", 1, "my holiday photos.txt"},
      {"/myholi~1.txt", 1, "my holiday photos.txt"},
      {"/MY HOLIDAY PHOTOS.TXT", 1, "my holiday photos.txt"},
      {"/my holiday photos", 0, nullptr},
      {"/missing/x", 0, nullptr},
      {"/a:b", 0, nullptr},
  };
  for (const Case& c : cases) {
    FatError error = 0;
    FatEntryInfo info;
    EXPECT_EQ(FatFindEntry(error, TestPartition(), c.path, &info), c.result) << c.path;
    EXPECT_EQ(error, 0) << c.path;
    if (c.result == 1) EXPECT_STREQ(info.name, c.name) << c.path;
  }
  FatError error = 0;
  EXPECT_EQ(FatFindEntry(error, nullptr, "/Report.txt", nullptr), -1);
  EXPECT_EQ(error, kFatNoPartition);
}

TEST(DirEntry, NameInFolderComparesExactly) {
  RootFolder f;
  f.PutNamed(0, u"report.txt", "REPORT~1TXT");
  EXPECT_EQ(NameInFolder(f.partition, "report.txt", 0), FolderSearch::kFound);
  EXPECT_EQ(NameInFolder(f.partition, "REPORT~1.TXT", 0), FolderSearch::kFound);
  EXPECT_EQ(NameInFolder(f.partition, "Report.txt", 0), FolderSearch::kMissing);
  EXPECT_EQ(NameInFolder(f.partition, "report~1.txt", 0), FolderSearch::kMissing);
}

TEST(DirEntry, Utf8Conversions) {
  std::vector<uint16_t> units;
  ASSERT_TRUE(Utf8ToUtf16("a😀é", &units));
  EXPECT_EQ(units, (std::vector<uint16_t>{'a', 0xD83D, 0xDE00, 0xE9}));
  for (const char* bad : {"\xE9", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\xE2\x82"}) {
    units.clear();
    EXPECT_FALSE(Utf8ToUtf16(bad, &units)) << bad;
    EXPECT_TRUE(units.empty());
  }
}

}  // namespace
