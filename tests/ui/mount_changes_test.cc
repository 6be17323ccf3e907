// SPDX-License-Identifier: GPL-3.0-or-later
// Changes made through the mount folder show in the list without F5: a file written there with
// plain POSIX calls is listed once the main loop takes the mount's event (queued before the
// call returned, so taking the pending events is enough), with the selection and the scroll
// position kept; a folder taken away through the mount leaves the list on its parent without a
// box; and while a dialog's loop runs the list waits for idle time after it.
#include <sys/stat.h>
#include <wx/app.h>
#include <wx/dialog.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/ui/mount_window_fixture.h"

namespace change_test {
namespace {

class MountChangesWindowTest : public MountWindowTest {
 protected:
  void SetUp() override {
    MountWindowTest::SetUp();
    MountFromMenu(folder);
    ASSERT_TRUE(IsMountPoint(folder));
  }
  bool Listed(const wxString& name) const {
    const std::vector<wxString> items = Items();
    return std::find(items.begin(), items.end(), name) != items.end();
  }
  std::vector<wxString> SelectedTexts() const {
    std::vector<wxString> texts;
    for (long item = List()->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); item != -1;
         item = List()->GetNextItem(item, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
      texts.push_back(List()->GetItemText(item));
    return texts;
  }
};

TEST_F(MountChangesWindowTest, AFileWrittenThroughTheFolderIsListedKeepingTheSelection) {
  EnterPath("/order");
  Select({"b.txt"});
  ASSERT_TRUE(WriteWholeFile(folder + "/order/from mount.bin", std::string(3000, 'm')));
  EXPECT_FALSE(Listed("from mount.bin")) << "listed by the mount's event, not before";
  wxTheApp->ProcessPendingEvents();
  EXPECT_TRUE(Listed("from mount.bin"));
  EXPECT_EQ(SelectedTexts(), std::vector<wxString>{"b.txt"});
  EXPECT_EQ(List()->CurrentPath(), "/order/");
  // A change in another folder leaves this one as it is, and so does a read.
  ASSERT_TRUE(WriteWholeFile(folder + "/docs/elsewhere.txt", "e"));
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(folder + "/order/A.txt", &bytes));
  List()->SetItemText(0, "marker");  // a listing again would put the name back
  wxTheApp->ProcessPendingEvents();
  EXPECT_EQ(List()->GetItemText(0), "marker");
  List()->RefreshFolder();
}

// Enough rows to scroll: the row at the top stays at the top when a new name sorts above it.
TEST_F(MountChangesWindowTest, TheListKeepsItsScrollPosition) {
  ASSERT_EQ(::mkdir((folder + "/many").c_str(), 0700), 0);
  for (int i = 10; i < 90; ++i)
    ASSERT_TRUE(WriteWholeFile(folder + "/many/f" + std::to_string(i) + ".txt", "x"));
  EnterPath("/many");
  wxTheApp->ProcessPendingEvents();
  ASSERT_GT(List()->GetItemCount(), List()->GetCountPerPage() + 10) << "the list must scroll";
  List()->EnsureVisible(List()->GetItemCount() - 1);
  List()->EnsureVisible(40);
  const wxString top = List()->GetItemText(List()->GetTopItem());
  ASSERT_NE(List()->GetTopItem(), 0);
  Select({"f60.txt"});
  ASSERT_TRUE(WriteWholeFile(folder + "/many/a new.txt", "n"));
  wxTheApp->ProcessPendingEvents();
  ASSERT_TRUE(Listed("a new.txt"));
  EXPECT_EQ(List()->GetItemText(List()->GetTopItem()), top);
  EXPECT_EQ(SelectedTexts(), std::vector<wxString>{"f60.txt"});
}

TEST_F(MountChangesWindowTest, AFolderRemovedThroughTheMountLeavesTheListOnItsParent) {
  EnterPath("/order/alpha");
  ASSERT_EQ(::rmdir((folder + "/order/alpha").c_str()), 0);
  wxTheApp->ProcessPendingEvents();  // any box would fail the test
  EXPECT_EQ(List()->CurrentPath(), "/order/");
  EXPECT_FALSE(Listed("alpha"));
}

// The mount's event arrives inside a dialog's loop (a real one): the list stays as it is until
// the dialog has ended, and the idle time after it lists the change.
TEST_F(MountChangesWindowTest, InsideADialogsLoopTheListWaitsUntilItEnds) {
  EnterPath("/order");
  wxDialog dialog(frame, wxID_ANY, "Busy");
  bool listedInside = true;
  dialog.CallAfter([&] {
    EXPECT_TRUE(WriteWholeFile(folder + "/order/during.txt", "d"));
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
    listedInside = Listed("during.txt");
    EXPECT_TRUE(List()->mountChangesWaiting);
    dialog.EndModal(wxID_OK);
  });
  gRealModalAllowed = true;
  dialog.ShowModal();
  gRealModalAllowed = false;
  EXPECT_FALSE(listedInside);
  wxTheApp->ProcessPendingEvents();
  wxTheApp->ProcessIdle();
  EXPECT_TRUE(Listed("during.txt"));
  EXPECT_FALSE(List()->mountChangesWaiting);
}

// The event taken while the window's own import runs (its progress dialog up): the list is left
// to the import, and the change is listed once it has ended.
TEST_F(MountChangesWindowTest, WhileAnImportRunsTheListWaitsUntilItEnds) {
  EnterPath("/order");
  const fs::path source = dir.path() / "imported.txt";
  WriteBytes(source, "i");
  // A folder, not a file: no handle whose late release the import would wait for.
  ASSERT_EQ(::mkdir((folder + "/order/before import").c_str(), 0700), 0);
  bool listedDuringImport = true, waitingDuringImport = false;
  List()->progressWatcher = [&](const wxProgressDialog&, int value, const wxString&) {
    if (value != 0) return;
    wxTheApp->ProcessPendingEvents();  // the mount's event, inside the workflow
    listedDuringImport = Listed("before import");
    waitingDuringImport = List()->mountChangesWaiting;
  };
  EXPECT_TRUE(List()->ImportHostItems({wxString::FromUTF8(source.string())}));
  EXPECT_FALSE(listedDuringImport);
  EXPECT_TRUE(waitingDuringImport);
  wxTheApp->ProcessPendingEvents();
  wxTheApp->ProcessIdle();
  EXPECT_TRUE(Listed("before import"));
  EXPECT_TRUE(Listed("imported.txt"));
  EXPECT_FALSE(List()->mountChangesWaiting);
}

// While a rename's field is open the list is not filled anew under it.
TEST_F(MountChangesWindowTest, ARenameFieldStaysOpenUntilItEnds) {
  EnterPath("/order");
  Select({"b.txt"});
  ASSERT_NE(List()->EditLabel(IndexOf("b.txt")), nullptr);
  ASSERT_TRUE(WriteWholeFile(folder + "/order/while editing.txt", "w"));
  wxTheApp->ProcessPendingEvents();
  EXPECT_NE(List()->GetEditControl(), nullptr);
  EXPECT_FALSE(Listed("while editing.txt"));
  List()->EndEditLabel(true);
  EXPECT_EQ(List()->GetEditControl(), nullptr);
  wxTheApp->ProcessPendingEvents();
  wxTheApp->ProcessIdle();
  EXPECT_TRUE(Listed("while editing.txt"));
}

}  // namespace
}  // namespace change_test
