// SPDX-License-Identifier: GPL-3.0-or-later
// Plaintext for the internal viewer served as "memory:NAME" from locked memory.
#include "ui/viewer_memory.h"

#include <gtest/gtest.h>
#include <wx/filesys.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/stream.h>

#include <cstring>
#include <memory>
#include <string>

#include "tests/support/locked_memory.h"

namespace {

SecureBuffer BytesOf(const std::string& text) {
  SecureBuffer bytes(text.size());
  std::memcpy(bytes.data(), text.data(), text.size());
  return bytes;
}

std::string ReadAll(wxFSFile& file) {
  char text[64] = {};
  file.GetStream()->Read(text, sizeof text - 1);
  return text;
}

TEST(ViewerMemoryTest, FilesAreReadInPlaceReplacedAndGoneWhenRemoved) {
  EXPECT_EQ(ViewerFileName("/docs/report.txt"), "report.txt");
  AddViewerFile("report.txt", BytesOf("quarterly figures"));
  wxFileSystem fs;
  std::unique_ptr<wxFSFile> file(fs.OpenFile("memory:report.txt"));
  ASSERT_NE(file, nullptr);
  // The plaintext is read in place from locked memory, never from an unlocked copy.
  const auto* stream = dynamic_cast<wxMemoryInputStream*>(file->GetStream());
  ASSERT_NE(stream, nullptr);
  if (LocksObservable()) {
    EXPECT_TRUE(PageLocked(stream->GetInputStreamBuffer()->GetBufferStart()));
  }
  EXPECT_EQ(ReadAll(*file), "quarterly figures");
  file.reset();

  // Adding again replaces the earlier copy; removing it leaves nothing to open.
  AddViewerFile("report.txt", BytesOf("second draft"));
  file.reset(fs.OpenFile("memory:report.txt"));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(ReadAll(*file), "second draft");
  file.reset();
  RemoveViewerFile("report.txt");
  wxLogNull quiet;
  EXPECT_EQ(std::unique_ptr<wxFSFile>(fs.OpenFile("memory:report.txt")), nullptr);
  RemoveViewerFile("report.txt");  // a name that is not there is no error
}

}  // namespace
