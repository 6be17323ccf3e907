// SPDX-License-Identifier: GPL-3.0-or-later
// Dragging entries out of the list, and files dropped on the window. A real GTK drag needs a
// person's mouse; these tests drive the points where the toolkit calls in: the drop target
// asking the drag's data object for its data, and the drop target's own handlers.
#include <gtest/gtest.h>
#include <wx/uri.h>

#include "temp/temp_directory.h"
#include "temp/watched_file.h"
#include "tests/ui/leaving_fixture.h"
#include "ui/drag_source.h"
#include "ui/drop_target.h"
#include "ui/ids.h"

namespace {

// What a drop target receives: the file list the data object hands out, as host paths.
std::vector<std::string> RequestData(VLDragFiles& files) {
  const wxDataFormat format = files.GetPreferredFormat();
  std::string bytes(files.GetDataSize(format), '\0');
  EXPECT_TRUE(files.GetDataHere(format, bytes.data()));
  wxFileDataObject received;
  received.SetData(format, bytes.size(), bytes.data());
  std::vector<std::string> paths;
  for (const wxString& name : received.GetFilenames()) paths.push_back(name.utf8_string());
  return paths;
}

class DragOutTest : public LeavingTest {
 protected:
  void SetUp() override {
    LeavingTest::SetUp();
    Open(ListingContainer());
    EnterPath("/docs");
    Select({"old", "k1023.bin"});
    files = MakeDragFiles(*List(), frame->tempDirectory);
    offered = {(temp / "old").string(), (temp / "k1023.bin").string()};
  }
  std::unique_ptr<VLDragFiles> files;
  std::vector<std::string> offered;
};

TEST_F(DragOutTest, TheDragOffersThePathsButWritesNothingUntilAsked) {
  std::vector<std::string> paths;
  for (const wxString& name : files->GetFilenames()) paths.push_back(name.utf8_string());
  EXPECT_EQ(paths, offered);
  VLDropSource source(*files, List());
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_FALSE(source.exported());
}

TEST_F(DragOutTest, AskingForTheDataExportsExactlyTheOfferedPathsOnce) {
  VLDropSource source(*files, List());
  List()->dragInProgress = true;
  EXPECT_EQ(RequestData(*files), offered);
  EXPECT_TRUE(source.exported());
  EXPECT_EQ(FolderEntries(temp), (std::vector<std::string>{"k1023.bin", "old"}));
  EXPECT_EQ(ReadHostFile(temp / "old" / "notes.txt"), "old notes");
  EXPECT_EQ(ReadHostFile(temp / "k1023.bin"), std::string(1023, 'x'));
  EXPECT_EQ(fs::status(temp).permissions() & fs::perms::all, fs::perms::owner_all);
  // A target that asks again gets the same list and no second export.
  fs::remove(temp / "k1023.bin");
  EXPECT_EQ(RequestData(*files), offered);
  EXPECT_FALSE(fs::exists(temp / "k1023.bin"));
}

TEST_F(DragOutTest, NothingIsWrittenWhileExtractOnDropIsCleared) {
  VLDropSource source(*files, List());
  VLDropTarget target(List());
  List()->dragInProgress = true;
  // The drag passes over the program's own window: its drop target stops the export.
  EXPECT_EQ(target.OnDragOver(10, 10, wxDragCopy), wxDragNone);
  EXPECT_FALSE(List()->extractOnDrop);
  EXPECT_EQ(RequestData(*files), offered);
  EXPECT_FALSE(source.exported());
  EXPECT_FALSE(fs::exists(temp));
  // Leaving the window again: the next request is a drop elsewhere and exports.
  target.OnLeave();
  EXPECT_TRUE(List()->extractOnDrop);
  RequestData(*files);
  EXPECT_TRUE(source.exported());
  EXPECT_EQ(FolderEntries(temp), (std::vector<std::string>{"k1023.bin", "old"}));
}

// A receiver may copy the dropped files long after the drag has ended: they stay until the
// container is left, through further drags and opened copies, and only then are cleaned.
TEST_F(DragOutTest, DroppedCopiesStayUntilTheContainerIsLeft) {
  // No mouse button is down under the test's X server, so the toolkit's drag would return at
  // once; the runner plays a target that takes the data and reads it later.
  SetDragRunner([&](wxDropSource& source, int) {
    RequestData(*static_cast<VLDragFiles*>(source.GetDataObject()));
    return wxDragCopy;
  });
  List()->BeginDragOut();
  EXPECT_FALSE(List()->dragInProgress);
  EXPECT_EQ(ReadHostFile(temp / "k1023.bin"), std::string(1023, 'x')) << "read after the drag";
  EXPECT_EQ(ReadHostFile(temp / "old" / "notes.txt"), "old notes");

  // A second drag of the same entry puts a new file in the copy's place (no question); a
  // receiver still reading the first copy keeps the whole of it.
  const int firstReader = ::open((temp / "k1023.bin").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(firstReader, 0);
  List()->BeginDragOut();
  SetDragRunner(nullptr);
  struct stat first, now;
  ASSERT_EQ(::fstat(firstReader, &first), 0);
  ASSERT_EQ(::stat((temp / "k1023.bin").c_str(), &now), 0);
  EXPECT_NE(first.st_ino, now.st_ino);
  EXPECT_EQ(first.st_size, 1023);
  ::close(firstReader);
  EXPECT_EQ(ReadHostFile(temp / "k1023.bin"), std::string(1023, 'x'));

  // Opening a file with its program starts no clean-up either.
  Select({"k1536.dat"});
  Activate(IndexOf("k1536.dat"));
  EXPECT_TRUE(fs::exists(temp / "k1023.bin"));
  EXPECT_TRUE(fs::exists(temp / "old" / "notes.txt"));

  Menu(kCloseId);
  EXPECT_FALSE(fs::exists(temp)) << "cleaned when the container is left";
  EXPECT_FALSE(List()->dragCopiesLeft);
}

// The drag offers a copy only, and a drop exports the selection once, whatever the target does
// with the files afterwards.
TEST_F(DragOutTest, TheDragOffersACopyOnly) {
  std::vector<int> flags;
  std::vector<std::vector<std::string>> delivered;
  SetDragRunner([&](wxDropSource& source, int dragFlags) {
    flags.push_back(dragFlags);
    delivered.push_back(RequestData(*static_cast<VLDragFiles*>(source.GetDataObject())));
    return wxDragMove;  // a target that would move: nothing in the container may change
  });
  List()->BeginDragOut();
  SetDragRunner(nullptr);
  EXPECT_EQ(flags, (std::vector<int>{wxDrag_CopyOnly}));
  EXPECT_EQ(delivered, (std::vector<std::vector<std::string>>{offered}));
  EXPECT_EQ(ContainerFileText(*List()->container, "/docs/k1023.bin"), std::string(1023, 'x'));
}

TEST_F(DragOutTest, ExportingForADropStartsClean) {
  // With nothing watched, an export into the temporary folder first removes what an earlier
  // drag left there.
  ASSERT_TRUE(MakeTempDirectory(frame->tempDirectory));
  WriteHostFile(temp / "left-over.txt", "x");
  List()->ExtractForDrop();
  EXPECT_EQ(FolderEntries(temp), (std::vector<std::string>{"k1023.bin", "old"}));
}

using DropTargetTest = LeavingTest;

TEST_F(DropTargetTest, TheWindowsDropTargetServesTheList) {
  auto* target = dynamic_cast<VLDropTarget*>(frame->GetDropTarget());
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->list, List());
}

TEST_F(DropTargetTest, OutsideDragsKeepTheProposedResultAndTheFlags) {
  VLDropTarget target(List());
  List()->extractOnDrop = false;  // as left by some drag; an outside drag must not touch it
  EXPECT_EQ(target.OnDragOver(0, 0, wxDragCopy), wxDragCopy);
  EXPECT_EQ(target.OnDragOver(0, 0, wxDragMove), wxDragMove);
  target.OnLeave();
  EXPECT_FALSE(List()->extractOnDrop);
}

TEST_F(DropTargetTest, FilesAndFoldersDroppedWhileOpenAreImportedIntoTheFolderShown) {
  Open(CopyOfListingContainer());
  EnterPath("/order");
  const fs::path outside = dir.path() / "outside";
  fs::create_directories(outside / "tree" / "inner");
  WriteHostFile(outside / "new.txt", "new");
  WriteHostFile(outside / "tree" / "t.txt", "t");
  WriteHostFile(outside / "tree" / "inner" / ".hidden", "h");
  VLDropTarget target(List());
  wxArrayString names;
  names.push_back(wxString::FromUTF8((outside / "new.txt").string()));
  names.push_back(wxString::FromUTF8((outside / "tree").string()));
  EXPECT_TRUE(target.OnDropFiles(0, 0, names));
  Container& open = *List()->container;
  EXPECT_EQ(ContainerFileText(open, "/order/new.txt"), "new");
  EXPECT_EQ(ContainerFileText(open, "/order/tree/t.txt"), "t");
  EXPECT_EQ(ContainerFileText(open, "/order/tree/inner/.hidden"), "h");
  EXPECT_EQ(frame->pathField->GetValue(), "/order/");
  EXPECT_NE(IndexOf("new.txt"), -1);
  EXPECT_NE(IndexOf("tree"), -1);
}

TEST_F(DropTargetTest, OneFileWithNoContainerOpenIsOpenedAsTheContainer) {
  VLDropTarget target(List());
  wxArrayString names;
  names.push_back(wxString::FromUTF8(ListingContainer()));
  bool accepted = true;
  VL_TEST_DIALOG(accepted = target.OnDropFiles(0, 0, names), AnswerPassword(kTestPassword));
  EXPECT_FALSE(accepted);
  ASSERT_TRUE(List()->container);
  EXPECT_EQ(Items(), (std::vector<wxString>{"colours", "docs", "order"}));
}

TEST_F(DropTargetTest, ZeroOrSeveralFilesWithNoContainerOpenAreRefused) {
  const struct {
    const char* name;
    int count;
    const char* message;
  } cases[] = {
      {"none", 0, "No truecrypt file to open"},
      {"two", 2, "Cannot open more than 1 truecrypt file"},
      {"three", 3, "Cannot open more than 1 truecrypt file"},
  };
  VLDropTarget target(List());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    wxArrayString names;
    for (int i = 0; i < c.count; ++i) names.push_back(wxString::FromUTF8(ListingContainer()));
    SeenMessage seen;
    bool accepted = true;
    VL_TEST_DIALOG(accepted = target.OnDropFiles(0, 0, names), RecordMessage(&seen));
    EXPECT_FALSE(accepted);
    EXPECT_EQ(seen.text, c.message);
    EXPECT_EQ(seen.caption, "Error");
    EXPECT_TRUE(seen.style & wxICON_ERROR);
    EXPECT_FALSE(List()->container);
  }
}

}  // namespace
