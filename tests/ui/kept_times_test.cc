// SPDX-License-Identifier: GPL-3.0-or-later
// Importing and extracting keep each file's last-write time, as file managers do: the entry
// takes the host file's (mtools reads it back from the volume), and the extracted copy the
// entry's.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include "tests/ui/change_fixture.h"
#include "ui/confirm_file_replace.h"
#include "ui/list_rows.h"

namespace change_test {
namespace {

using KeptTimesTest = ChangeTest;

// `seconds` as mdir prints an entry's date and time in this time zone ("2019-03-04   5:06").
std::string MdirTime(time_t seconds) {
  tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d  %2d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
  return text;
}

TEST_F(KeptTimesTest, ImportAndExtractKeepTheLastWriteTime) {
  // An even second: FAT keeps the time of day in steps of two seconds.
  const time_t written = 1551675968;  // 2019-03-04 05:06:08 UTC
  const fs::path source = host / "old-notes.txt";
  WriteBytes(source, "kept since 2019\n");
  const timespec times[2] = {{written, 0}, {written, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);

  EnterPath("/docs");
  ASSERT_TRUE(List()->ImportHostItems({wxString::FromUTF8(source.string())}));
  // The volume holds the host file's time (mdir, the referee, prints it as local time).
  const std::string image = ScratchPath("vl_ui_plain") + ".img";
  ASSERT_TRUE(DecryptVolumeToImage(Mounted(), image));
  const ToolResult listed = RunTool({"mdir", "-i", image, "::/docs/old-notes.txt"});
  unlink(image.c_str());
  EXPECT_NE(listed.output.find(MdirTime(written)), std::string::npos) << listed.output;

  // Extracted, the copy has it again.
  const fs::path out = host / "out";
  fs::create_directory(out);
  Select({"old-notes.txt"});
  ASSERT_TRUE(List()->ExportSelection(wxString::FromUTF8(out.string())));
  struct stat copied {};
  ASSERT_EQ(::stat((out / "old-notes.txt").c_str(), &copied), 0);
  EXPECT_EQ(copied.st_mtim.tv_sec, written);
  EXPECT_EQ(ReadBytes(out / "old-notes.txt"), "kept since 2019\n");
}

// The replace question shows both files' sizes and last-write times, an import's and an
// extraction's alike.
TEST_F(KeptTimesTest, TheReplaceQuestionShowsBothFilesDates) {
  const time_t older = 1551675968, newer = 1609556646;  // 2019-03-04 05:06:08, 2021-01-02 03:04:06
  auto local = [](time_t seconds) { return ModifiedText(FsTime{int64_t(seconds), 0, true}); };
  const fs::path source = host / "dated.txt";
  WriteBytes(source, "first\n");
  const timespec first[2] = {{older, 0}, {older, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), first, 0), 0);
  EnterPath("/docs");
  ASSERT_TRUE(List()->ImportHostItems({wxString::FromUTF8(source.string())}));

  WriteBytes(source, "second, longer\n");
  const timespec second[2] = {{newer, 0}, {newer, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), second, 0), 0);
  struct Seen {
    wxString existingSize, existingTime, newSize, newTime;
  } seen;
  auto record = [&seen](int answer) {
    return ExpectDialog<VLConfirmFileReplace>([&seen, answer](VLConfirmFileReplace* dialog) {
      seen = {dialog->existingSizeText->GetLabel(), dialog->existingTimeText->GetLabel(),
              dialog->newSizeText->GetLabel(), dialog->newTimeText->GetLabel()};
      return answer;
    });
  };
  VL_TEST_DIALOG(List()->ImportHostItems({wxString::FromUTF8(source.string())}), record(wxID_NO));
  EXPECT_EQ(seen.existingSize, "6 B");
  EXPECT_EQ(seen.existingTime, local(older));
  EXPECT_EQ(seen.newSize, "15 B");
  EXPECT_EQ(seen.newTime, local(newer));

  // Extracting over the newer host file: the host file is the existing one now.
  Select({"dated.txt"});
  VL_TEST_DIALOG(List()->ExportSelection(wxString::FromUTF8(host.string())), record(wxID_NO));
  EXPECT_EQ(seen.existingSize, "15 B");
  EXPECT_EQ(seen.existingTime, local(newer));
  EXPECT_EQ(seen.newSize, "6 B");
  EXPECT_EQ(seen.newTime, local(older));
  EXPECT_EQ(ReadBytes(source), "second, longer\n") << "No keeps the host file";
}

}  // namespace
}  // namespace change_test
