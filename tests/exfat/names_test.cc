// SPDX-License-Identifier: GPL-3.0-or-later
// Names and the up-case table: every class of character the table folds names one node in
// either case, in the engine as in exfat-fuse, and the sets the engine writes carry name hashes
// that fsck.exfat and exfat-fuse accept.
#include <gtest/gtest.h>

#include <clocale>
#include <cwctype>

#include "exfat/name_text.h"
#include "tests/exfat/seam_helpers.h"

namespace {

struct NamePair {
  const char* what;
  const char* lower;
  const char* upper;
  bool folds;  // the standard table maps one to the other
};

const NamePair kPairs[] = {
    {"ASCII", "plain name.txt", "PLAIN NAME.TXT", true},
    {"Latin-1", "àéîõü ÿ çñ.txt", "ÀÉÎÕÜ Ÿ ÇÑ.TXT", true},
    {"Latin Extended-A", "ąćęłńśźż ő.txt", "ĄĆĘŁŃŚŹŻ Ő.TXT", true},
    {"Greek", "αβγδ ωψ.txt", "ΑΒΓΔ ΩΨ.TXT", true},
    {"Cyrillic", "жизнь ёлка.txt", "ЖИЗНЬ ЁЛКА.TXT", true},
    {"Armenian", "բարեւ.txt", "ԲԱՐԵՒ.TXT", true},
    {"Fullwidth", "ｆｕｌｌ.txt", "ＦＵＬＬ.TXT", true},
    {"Roman numerals", "ⅰⅱⅲ.txt", "ⅠⅡⅢ.TXT", true},
    {"Circled letters", "ⓐⓑⓒ.txt", "ⒶⒷⒸ.TXT", true},
    {"Beyond U+FFFF (not folded)", "𐐨𐐩.txt", "𐐀𐐁.TXT", false},
    {"CJK (no case)", "漢字かな.txt", "漢字かな.TXT", true},
};

TEST(NamesTest, EveryFoldedClassNamesOneNodeInEngineAndTool) {
  ExfatImageFile image(16ull << 20, 4096);
  ASSERT_TRUE(image.ok()) << image.error();
  ExfatModel made;
  for (const NamePair& p : kPairs) made["/" + std::string(p.lower)] = std::string(p.what);
  std::string why;
  ASSERT_TRUE(image.Fill(made, &why)) << why;

  std::vector<std::string> uppers;
  for (const NamePair& p : kPairs) uppers.push_back("/" + std::string(p.upper));
  std::vector<bool> toolFinds;
  ASSERT_TRUE(image.Exists(uppers, &toolFinds, &why)) << why;

  PlainFileDevice device(image.path());
  auto fs = MountOn(device, DeviceSectorsOf(image.path()));
  ASSERT_TRUE(fs);
  for (size_t i = 0; i < std::size(kPairs); ++i) {
    const NamePair& p = kPairs[i];
    EXPECT_EQ(toolFinds[i], p.folds) << p.what << ": exfat-fuse";
    NodeInfo lower, upper;
    ASSERT_TRUE(fs->Stat("/" + std::string(p.lower), &lower).ok()) << p.what;
    FsStatus s = fs->Stat("/" + std::string(p.upper), &upper);
    EXPECT_EQ(s.ok(), p.folds) << p.what << ": " << s.words();
    if (s.ok()) {
      EXPECT_EQ(upper.id, lower.id) << p.what;
      EXPECT_EQ(upper.name, p.lower) << p.what << ": the stored spelling is kept";
    }
    // The other spelling cannot be made beside it where the table folds.
    std::unique_ptr<FsFile> f;
    s = fs->Open("/" + std::string(p.upper), kFsOpenWrite | kFsOpenCreate | kFsOpenExclusive, &f);
    EXPECT_EQ(s.code(), p.folds ? EEXIST : 0) << p.what << ": " << s.words();
    if (f) {
      EXPECT_TRUE(f->Close().ok());
      made["/" + std::string(p.upper)] = std::string();
    }
  }
  // Sets the engine writes: the tool finds them under the other spelling too.
  for (const NamePair& p : kPairs) {
    std::string name = std::string("new ") + p.upper;
    ASSERT_TRUE(SeamPut(*fs, "/" + name, p.what).ok()) << p.what;
    made["/" + name] = std::string(p.what);
  }
  ASSERT_TRUE(fs->Unmount().ok());
  ToolResult check = image.Check();
  EXPECT_EQ(check.status, 0) << check.output;
  std::vector<std::string> lowersOfNew;
  for (const NamePair& p : kPairs) lowersOfNew.push_back("/new " + std::string(p.lower));
  ASSERT_TRUE(image.Exists(lowersOfNew, &toolFinds, &why)) << why;
  for (size_t i = 0; i < std::size(kPairs); ++i)
    EXPECT_EQ(toolFinds[i], kPairs[i].folds) << kPairs[i].what;
  ExfatModel toolView;
  ASSERT_TRUE(image.Read(&toolView, &why)) << why;
  EXPECT_EQ(ModelDiff(made, toolView), "");
}

struct BadName {
  const char* name;
  int code;
};

TEST(NamesTest, RefusedNamesChangeNothing) {
  ExfatImageFile image(8ull << 20, 4096);
  ASSERT_TRUE(image.ok()) << image.error();
  PlainFileDevice device(image.path());
  auto fs = MountOn(device, DeviceSectorsOf(image.path()));
  ASSERT_TRUE(fs);
  const BadName kBad[] = {
      {"/a:b", EILSEQ},       {"/a*b", EILSEQ},          {"/a?b", EILSEQ}, {"/a\"b", EILSEQ},
      {"/a<b", EILSEQ},       {"/a>b", EILSEQ},          {"/a|b", EILSEQ}, {"/a\\b", EILSEQ},
      {"/tab\there", EILSEQ}, {"/bad\xC3(utf8", EILSEQ}, {"/..", EINVAL},  {"/.", EINVAL},
  };
  for (const BadName& b : kBad) {
    EXPECT_EQ(fs->MakeFolder(b.name).code(), b.code) << b.name;
  }
  EXPECT_EQ(fs->MakeFolder("/" + std::string(256, 'n')).code(), EILSEQ);
  std::string longest(255, 'x');
  EXPECT_TRUE(fs->MakeFolder("/" + longest).ok());  // 19 entries: a set across two sectors
  EXPECT_TRUE(SeamPut(*fs, "/" + longest + "/" + std::string(255, 'y'), "deep").ok());
  ASSERT_TRUE(fs->Unmount().ok());
  ToolResult check = image.Check();
  EXPECT_EQ(check.status, 0) << check.output;
  ExfatModel toolView;
  std::string why;
  ASSERT_TRUE(image.Read(&toolView, &why)) << why;
  ExfatModel want = {{"/" + longest + "/", std::nullopt},
                     {"/" + longest + "/" + std::string(255, 'y'), std::string("deep")}};
  EXPECT_EQ(ModelDiff(want, toolView), "");
}

}  // namespace

namespace {

// Every lower/upper pair the C library knows in the Basic Multilingual Plane, one name each:
// exfat-fuse makes them in lower case, and the engine must find each under its upper case
// exactly where exfat-fuse does (the volume's table decides, not the library).
TEST(NamesTest, EveryCasePairOfTheBasicPlaneAgreesWithTheTool) {
  const std::string before = std::setlocale(LC_CTYPE, nullptr);
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  std::vector<std::pair<std::u16string, std::u16string>> names;
  for (uint32_t c = 0x80; c < 0x10000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    uint32_t upper = static_cast<uint32_t>(std::towupper(static_cast<wint_t>(c)));
    if (upper == c || upper >= 0x10000 || (upper >= 0xD800 && upper <= 0xDFFF)) continue;
    names.emplace_back(std::u16string{static_cast<char16_t>(c), u'.', u't'},
                       std::u16string{static_cast<char16_t>(upper), u'.', u't'});
  }
  std::setlocale(LC_CTYPE, before.c_str());
  ASSERT_GT(names.size(), 500u);
  ExfatImageFile image(16ull << 20, 4096);
  ASSERT_TRUE(image.ok()) << image.error();
  ExfatModel made;
  std::vector<std::string> uppers;
  for (size_t i = 0; i < names.size(); ++i) {
    made["/" + exfat::Utf16ToUtf8(names[i].first)] = std::to_string(i);
    uppers.push_back("/" + exfat::Utf16ToUtf8(names[i].second));
  }
  std::string why;
  ASSERT_TRUE(image.Fill(made, &why)) << why;
  std::vector<bool> toolFinds;
  ASSERT_TRUE(image.Exists(uppers, &toolFinds, &why)) << why;
  PlainFileDevice device(image.path());
  auto fs = MountOn(device, DeviceSectorsOf(image.path()), nullptr, true);
  ASSERT_TRUE(fs);
  size_t folded = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    NodeInfo info;
    FsStatus s = fs->Stat(uppers[i], &info);
    EXPECT_EQ(s.ok(), toolFinds[i])
        << "U+" << std::hex << uint32_t(names[i].first[0]) << ": " << s.words();
    folded += toolFinds[i];
  }
  EXPECT_GE(folded, names.size() * 2 / 3) << "the table folds most of the library's pairs";
}

}  // namespace
