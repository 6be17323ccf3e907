// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's encodings: times with their 10 ms steps and UTC offsets, and names in UTF-8 and
// UTF-16; the times also against exfat-fuse's view of them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "exfat/name_text.h"
#include "exfat/timestamps.h"
#include "tests/exfat/seam_helpers.h"

namespace {

// Checks exFAT's time and name encodings against fixed tables, then carries write times both ways
// between the engine and exfat-fuse. Stamp builds the packed 32-bit date and time for the tables:
// years since 1980 on top, seconds halved in the lowest five bits. An odd second is therefore lost
// in the stamp and has to travel in the separate 10 ms field, which runs from 0 to 199.
constexpr uint32_t Stamp(uint32_t year, uint32_t month, uint32_t day, uint32_t hour,
                         uint32_t minute, uint32_t second) {
  return ((year - 1980) << 25) | (month << 21) | (day << 16) | (hour << 11) | (minute << 5) |
         (second / 2);
}

// The expected moment counts from 1970 in UTC; where valid is false, seconds and nanoseconds are
// not compared.
struct TimeCase {
  const char* what;
  exfat::StoredTime stored;
  bool valid;
  int64_t seconds;
  uint32_t nanoseconds;
};

// In the offset byte 0x80 marks the offset as valid, and the low seven bits are a signed count of
// quarter hours: 4 is +01:00, 23 is +05:45, and 128 - 20 = 108 stands for -20, or -05:00. Local
// midnight at -05:00 is 05:00 UTC, hence the added 5 * 3600. The masks and the OR put values into
// single fields that no real date has.
const TimeCase kTimes[] = {
    {"first moment", {Stamp(1980, 1, 1, 0, 0, 0), 0, 0x80}, true, 315532800, 0},
    {"odd second in the 10 ms field",
     {Stamp(1980, 1, 1, 0, 0, 0), 150, 0x80},
     true,
     315532801,
     500000000},
    {"last 10 ms step", {Stamp(2024, 2, 29, 23, 59, 58), 199, 0x80}, true, 1709251199, 990000000},
    {"UTC+01:00", {Stamp(1980, 1, 1, 1, 0, 0), 0, 0x80 | 4}, true, 315532800, 0},
    {"UTC-05:00",
     {Stamp(1979 + 1, 1, 1, 0, 0, 0), 0, 0x80 | (128 - 20)},
     true,
     315532800 + 5 * 3600,
     0},
    {"UTC+05:45", {Stamp(2000, 1, 1, 5, 45, 0), 0, 0x80 | 23}, true, 946684800, 0},
    {"offset not valid: taken as UTC", {Stamp(2000, 1, 1, 0, 0, 0), 0, 4}, true, 946684800, 0},
    {"last year", {Stamp(2107, 12, 31, 23, 59, 58), 100, 0x80}, true, 4354819199, 0},
    {"month 0", {Stamp(2000, 1, 1, 0, 0, 0) & ~(0xFu << 21), 0, 0x80}, false, 0, 0},
    {"day 0", {Stamp(2000, 1, 1, 0, 0, 0) & ~(0x1Fu << 16), 0, 0x80}, false, 0, 0},
    {"hour 24", {Stamp(2000, 1, 1, 0, 0, 0) | (24u << 11), 0, 0x80}, false, 0, 0},
};

TEST(CodecTest, StoredTimesDecode) {
  for (const TimeCase& c : kTimes) {
    exfat::Moment m;
    EXPECT_EQ(exfat::DecodeTime(c.stored, &m), c.valid) << c.what;
    if (!c.valid) continue;
    EXPECT_EQ(m.seconds, c.seconds) << c.what;
    EXPECT_EQ(m.nanoseconds, c.nanoseconds) << c.what;
  }
}

TEST(CodecTest, MomentsEncodeAsUtcWithTenMsSteps) {
  // Fractions round down to a 10 ms step: second 1 with 509999999 ns gives 100 + 50 = 150 beside a
  // stamp of second 0.
  struct Case {
    int64_t seconds;
    uint32_t nanoseconds;
    exfat::StoredTime want;
  } cases[] = {
      {315532801, 509999999, {Stamp(1980, 1, 1, 0, 0, 0), 150, 0x80}},
      {1709251199, 990000000, {Stamp(2024, 2, 29, 23, 59, 58), 199, 0x80}},
      {0, 0, {Stamp(1980, 1, 1, 0, 0, 0), 0, 0x80}},                  // before 1980: clamped
      {9999999999, 0, {Stamp(2107, 12, 31, 23, 59, 58), 199, 0x80}},  // after 2107: clamped
  };
  for (const Case& c : cases) {
    exfat::StoredTime s = exfat::EncodeTime(exfat::Moment{c.seconds, c.nanoseconds});
    EXPECT_EQ(s.stamp, c.want.stamp) << c.seconds;
    EXPECT_EQ(s.tenMs, c.want.tenMs) << c.seconds;
    EXPECT_EQ(s.utcOffset, c.want.utcOffset) << c.seconds;
  }
}

TEST(CodecTest, NamesConvertAndMalformedUtf8IsRefused) {
  std::u16string out;
  // One character of each UTF-8 length from one to four bytes. The last, U+10428, needs a
  // surrogate pair: 0x428 beyond 0x10000 splits into 1 and 0x28, giving D801 DC28.
  ASSERT_TRUE(exfat::Utf8ToUtf16("a\xC3\xA9\xE4\xBA\x94\xF0\x90\x90\xA8", &out));
  EXPECT_EQ(out, (std::u16string{u'a', 0x00E9, 0x4E94, 0xD801, 0xDC28}));
  EXPECT_EQ(exfat::Utf16ToUtf8(out), "a\xC3\xA9\xE4\xBA\x94\xF0\x90\x90\xA8");
  // In order: two sequences cut short, an overlong zero, an encoded surrogate, a value past
  // U+10FFFF, and a byte that UTF-8 never uses.
  for (const char* bad :
       {"\xC3", "\xE4\xBA", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"}) {
    EXPECT_FALSE(exfat::Utf8ToUtf16(bad, &out)) << bad;
  }
  // This direction replaces instead of refusing: a lone surrogate becomes U+FFFD, and the
  // character after it is kept.
  EXPECT_EQ(exfat::Utf16ToUtf8(std::u16string{0xD800, u'x'}), "\xEF\xBF\xBDx");
}

TEST(CodecTest, WriteTimesAgreeWithTheTool) {
  ExfatImageFile image(8ull << 20, 4096);
  ASSERT_TRUE(image.ok()) << image.error();
  std::string why;
  ASSERT_TRUE(image.Fill({{"/tool.txt", std::string("x")}, {"/ours.txt", std::string("y")}}, &why))
      << why;
  const int64_t ourMoment = 1234567891;  // an odd second: kept by the 10 ms field
  const int64_t toolMoment = 1500000001;
  {
    // The engine unmounts and its device goes out of scope before exfat-fuse mounts the same image
    // file.
    PlainFileDevice device(image.path());
    auto fs = MountOn(device, DeviceSectorsOf(image.path()));
    ASSERT_TRUE(fs);
    ASSERT_TRUE(fs->SetWriteTime("/ours.txt", FsTime{ourMoment, 250000000, true}).ok());
    ASSERT_TRUE(fs->Unmount().ok());
  }
  ASSERT_TRUE(image.WithToolMount(
      [&](const std::string& dir) {
        struct stat st;
        if (stat((dir + "/ours.txt").c_str(), &st) != 0) return false;
        EXPECT_EQ(st.st_mtime, ourMoment);
        // Access and modification time are both given, as utimensat expects; the second one is
        // read back below.
        struct timespec times[2] = {{toolMoment, 0}, {toolMoment, 0}};
        return utimensat(AT_FDCWD, (dir + "/tool.txt").c_str(), times, 0) == 0;
      },
      &why))
      << why;
  // A new mount, so the times come from the image and not from what the first mount held.
  PlainFileDevice device(image.path());
  auto fs = MountOn(device, DeviceSectorsOf(image.path()), nullptr, true);
  ASSERT_TRUE(fs);
  NodeInfo info;
  ASSERT_TRUE(fs->Stat("/tool.txt", &info).ok());
  EXPECT_TRUE(info.writeTime.known);
  EXPECT_EQ(info.writeTime.seconds, toolMoment);
  ASSERT_TRUE(fs->Stat("/ours.txt", &info).ok());
  EXPECT_EQ(info.writeTime.seconds, ourMoment);
  // The moment falls on second 31 of its minute, so it is stored as second 30 with 125 steps of 10
  // ms, and the quarter second survives the tool's mount.
  EXPECT_EQ(info.writeTime.nanoseconds, 250000000u);
}

}  // namespace
