// SPDX-License-Identifier: GPL-3.0-or-later
// The file and folder choosers: their accept buttons name what they start, not "Open", and an
// extraction into the folder chosen ends with a notice that names it.
#include <gtest/gtest.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>

#include "temp/file_opener.h"
#include "tests/ui/change_fixture.h"
#include "ui/chooser_action.h"
#include "ui/keyfiles_dialog.h"

namespace change_test {
namespace {

using FileChooserTest = ChangeTest;

// The chooser a command shows, cancelled, with its accept button's label.
ExpectDialog<wxDialog> NoteLabel(wxString* label) {
  return ExpectDialog<wxDialog>([label](wxDialog* dialog) {
    *label = ChooserActionLabel(*dialog);
    return wxID_CANCEL;
  });
}

TEST_F(FileChooserTest, TheAcceptButtonNamesTheAction) {
  EnterPath("/docs");
  Select({"k1023.bin"});
  const struct {
    int command;
    const char* label;
  } cases[] = {
      {kExtractId, "_Extract"},
      {kAddFilesId, "_Add"},
      {kAddFolderId, "_Add"},
      {kMountFolderId, "_Mount"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    wxString label;
    VL_TEST_DIALOG(Menu(c.command), NoteLabel(&label));
    EXPECT_EQ(label, c.label);
  }
  // The keyfile choosers add to the list.
  VLKeyfilesDialog keyfiles(frame, {});
  for (const auto* choose : {&keyfiles.chooseFiles, &keyfiles.chooseFolder}) {
    wxString label;
    VL_TEST_DIALOG((*choose)(&keyfiles), NoteLabel(&label));
    EXPECT_EQ(label, "_Add");
  }
}

// The folder chooser of Extract answered with `folder`.
ExpectDialog<wxDirDialog> ChooseFolder(const fs::path& folder) {
  return ExpectDialog<wxDirDialog>([folder](wxDirDialog* dialog) {
    dialog->wxDirDialogBase::SetPath(wxString::FromUTF8(folder.string()));
    return wxID_OK;
  });
}

// A whole extraction names the folder and offers to open it; one with a failure has had its box
// and says nothing more.
TEST_F(FileChooserTest, ExtractionEndsWithANoticeThatNamesTheFolder) {
  std::vector<std::vector<std::string>> started;
  SetFileOpenerLauncher([&started](const std::vector<std::string>& argv) {
    started.push_back(argv);
    return 4242L;
  });
  EnterPath("/docs");
  Select({"k1023.bin", "old"});
  const wxString shown = wxString::FromUTF8(host.string());
  for (const int answer : {int(wxID_CANCEL), int(wxID_OK)}) {
    SCOPED_TRACE(answer == wxID_OK ? "Open Folder" : "Close");
    fs::remove_all(host / "old");
    fs::remove(host / "k1023.bin");
    SeenMessage notice;
    wxString okLabel, cancelLabel;
    VL_TEST_DIALOG(Menu(kExtractId), ChooseFolder(host),
                   ExpectDialog<wxMessageDialog>([&](wxMessageDialog* dialog) {
                     notice = {dialog->GetMessage(), dialog->GetCaption(),
                               dialog->GetMessageDialogStyle(), dialog->GetExtendedMessage()};
                     okLabel = dialog->GetOKLabel();
                     cancelLabel = dialog->GetCancelLabel();
                     return answer;
                   }));
    EXPECT_EQ(notice.text,
              wxString::FromUTF8("Extracted to \u201c") + shown + wxString::FromUTF8("\u201d."));
    EXPECT_EQ(notice.caption, "Extraction Finished");
    EXPECT_TRUE(notice.style & wxICON_INFORMATION);
    EXPECT_EQ(okLabel, "_Open Folder");
    EXPECT_EQ(cancelLabel, "_Close");
    EXPECT_EQ(ReadBytes(host / "old" / "notes.txt").empty(), false);
  }
  ASSERT_EQ(started.size(), 1u) << "only Open Folder starts the file manager";
  EXPECT_EQ(started[0].back(), host.string());

  // A file that cannot be written: its failure is told, and no notice follows.
  fs::remove(host / "k1023.bin");
  fs::create_directory(host / "k1023.bin");
  Select({"k1023.bin"});
  std::vector<SeenMessage> boxes;
  VL_TEST_DIALOG(Menu(kExtractId), ChooseFolder(host), RecordInto(&boxes));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Error");
  SetFileOpenerLauncher(nullptr);
}

}  // namespace
}  // namespace change_test
