// SPDX-License-Identifier: GPL-3.0-or-later
// The boxes of the common failures speak in words: a rename onto a taken name, a delete of a
// folder that is not empty, a file that does not fit, a read-only file replaced. None shows an
// error number: neither the failure's own code nor any other number standing alone after a
// colon, as the engine's numbered texts had it (sizes and counts in words stay).
#include <errno.h>
#include <gtest/gtest.h>
#include <wx/regex.h>

#include <functional>
#include <string>
#include <vector>

#include "container/file_transfer.h"
#include "tests/ui/change_fixture.h"

namespace change_test {
namespace {

class FailureMessagesTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    FatImageFile image(12, 4096, 1);  // 2 MiB
    ASSERT_TRUE(image.ok()) << image.error();
    ASSERT_TRUE(image.MakeFolder("/full"));
    ASSERT_TRUE(image.PutFile("/full/inside.txt", "i"));
    ASSERT_TRUE(image.PutFile("/A.txt", "A"));
    ASSERT_TRUE(image.PutFile("/b.txt", "b"));
    ASSERT_TRUE(image.PutFile("/locked.txt", "l"));
    const ToolResult marked = RunTool({"mattrib", "-i", image.path(), "+r", "::/locked.txt"});
    ASSERT_EQ(marked.status, 0) << marked.output;
    Open(ContainerOf(image, "vl_failure_messages"));
    ASSERT_TRUE(List()->container);
  }
  wxString HostFile(const std::string& name, const std::string& bytes) {
    const fs::path path = dir.path() / "host" / name;
    fs::create_directories(path.parent_path());
    WriteBytes(path, bytes);
    return wxString::FromUTF8(path.string());
  }
};

// Whether `text` shows `code` as a number of its own, or any number right after ": ".
bool ShowsErrorNumber(const wxString& text, int code) {
  static const wxRegEx afterColon(": [0-9]+([^0-9.]|$)");
  const wxRegEx own(wxString::Format("(^|[^0-9.])%d([^0-9.]|$)", code));
  return own.Matches(text) || afterColon.Matches(text);
}

TEST_F(FailureMessagesTest, TheCommonFailuresShowNoNumber) {
  struct Case {
    const char* what;
    int code;           // the engine's error for it
    const char* words;  // what the boxes say instead
    std::function<void(std::vector<SeenMessage>*)> fail;
  };
  const Case cases[] = {
      {"rename onto a taken name", EEXIST, "already exists",
       [&](std::vector<SeenMessage>* boxes) {
         List()->selectedPath = "/b.txt";
         VL_TEST_DIALOG(List()->RenameSelected("A.txt"), RecordInto(boxes));
       }},
      {"file larger than the free space", ENOSPC, "not enough free space",
       [&](std::vector<SeenMessage>* boxes) {
         const wxString huge = HostFile("huge.bin", std::string(3 << 20, 'h'));
         VL_TEST_DIALOG(List()->ImportHostItems({huge}, "/"), RecordInto(boxes));
       }},
      {"read-only file replaced", EACCES, "the file is marked read-only",
       [&](std::vector<SeenMessage>* boxes) {
         const wxString locked = HostFile("locked.txt", "new");
         List()->replaceMode = ReplaceMode::YesToAll;
         VL_TEST_DIALOG(List()->ImportHostItems({locked}, "/"), RecordInto(boxes));
       }},
  };
  for (const Case& c : cases) {
    std::vector<SeenMessage> boxes;
    c.fail(&boxes);
    ASSERT_FALSE(boxes.empty()) << c.what;
    wxString all;
    for (const SeenMessage& box : boxes) {
      const wxString shown = box.text + "\n" + box.extended;
      EXPECT_FALSE(ShowsErrorNumber(shown, c.code)) << c.what << ": " << shown.utf8_string();
      all += shown + "\n";
    }
    EXPECT_NE(all.Find(c.words), wxNOT_FOUND) << c.what << ": " << all.utf8_string();
  }
  // A folder that is not empty: the window deletes a tree from its leaves, so the refusal meets
  // it only when a leaf could not go; the text is the one it shows then.
  Container& container = *List()->container;
  EXPECT_FALSE(DeleteEntry(container, "/full"));
  EXPECT_FALSE(container.errorText.empty());
  EXPECT_NE(container.errorText.Find("not empty"), wxNOT_FOUND);
  EXPECT_FALSE(ShowsErrorNumber(container.errorText, ENOTEMPTY))
      << container.errorText.utf8_string();
}

}  // namespace
}  // namespace change_test
