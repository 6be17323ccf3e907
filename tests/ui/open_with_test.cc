// SPDX-License-Identifier: GPL-3.0-or-later
// Opening container files with the associated program and writing changed copies back.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/msgdlg.h>

#include "temp/secure_delete.h"
#include "temp/temp_directory.h"
#include "tests/ui/leaving_fixture.h"
#include "ui/ids.h"

namespace {

using OpenWithTest = LeavingTest;

// Records the question texts and answers them in turn.
ExpectDialog<wxMessageDialog> Answer(std::vector<wxString>* questions, int answer) {
  return ExpectDialog<wxMessageDialog>([questions, answer](wxMessageDialog* dialog) {
    EXPECT_EQ(dialog->GetCaption(), "Vaultlens");
    EXPECT_TRUE(dialog->GetMessageDialogStyle() & wxICON_QUESTION);
    questions->push_back(dialog->GetMessage());
    return answer;
  });
}

wxString Question(const fs::path& copy, const char* containerPath) {
  return "File " + wxString::FromUTF8(copy.string()) +
         " has been changed since it was extracted.\n\nUpdate " + containerPath +
         " in TrueCrypt container with this file?";
}

TEST_F(OpenWithTest, ThreeFilesAndAFolderGiveThreeCopiesInOneNewFolder) {
  Open(ListingContainer());
  EnterPath("/docs");
  Select({"old", "k1023.bin", "k1024.exe", "k1536.dat"});
  Activate(IndexOf("k1024.exe"));

  const fs::path batch = temp / "~VL0VL~";
  EXPECT_EQ(FolderEntries(temp), (std::vector<std::string>{"~VL0VL~"}));
  EXPECT_EQ(FolderEntries(batch),
            (std::vector<std::string>{"k1023.bin", "k1024.exe", "k1536.dat"}));
  EXPECT_EQ(ReadHostFile(batch / "k1536.dat"), std::string(1536, 'x'));
  EXPECT_EQ(fs::status(batch / "k1023.bin").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  ASSERT_EQ(List()->watchList.size(), 3u);
  EXPECT_EQ(List()->watchList[0].containerPath, "/docs/k1023.bin");
  EXPECT_EQ(List()->watchList[2].hostPath, wxString::FromUTF8((batch / "k1536.dat").string()));
  EXPECT_NE(List()->watchList[0].modified, -1);

  // The opener gets each copy's absolute path as its one argument, in index order.
  EXPECT_EQ(OpenerCalls(3), (std::vector<std::string>{(batch / "k1023.bin").string(),
                                                      (batch / "k1024.exe").string(),
                                                      (batch / "k1536.dat").string()}));
}

TEST_F(OpenWithTest, FolderNumbersCountTheWatchedCopiesAndStartAgainAfterCleanUp) {
  Open(ListingContainer());
  EnterPath("/order");
  Select({"A.txt", "b.txt"});
  Activate(IndexOf("A.txt"));
  Select({"b.txt"});
  Activate(IndexOf("b.txt"));
  EXPECT_EQ(FolderEntries(temp), (std::vector<std::string>{"~VL0VL~", "~VL2VL~"}));
  EXPECT_EQ(FolderEntries(temp / "~VL2VL~"), (std::vector<std::string>{"b.txt"}));
  OpenerCalls(3);

  // A clean-up ends the watching; the next activation starts at 0 again in a clean folder.
  List()->DeleteTempDirectory();
  EXPECT_TRUE(List()->watchList.empty());
  Select({"A.txt"});
  Activate(IndexOf("A.txt"));
  EXPECT_EQ(FolderEntries(temp), (std::vector<std::string>{"~VL0VL~"}));
  EXPECT_EQ(FolderEntries(temp / "~VL0VL~"), (std::vector<std::string>{"A.txt"}));
}

TEST_F(OpenWithTest, ActivatingAFolderNavigatesAndStartsNothing) {
  Open(ListingContainer());
  EnterPath("/docs");
  Select({"old", "k1023.bin"});
  Activate(IndexOf("old"));
  EXPECT_EQ(frame->pathField->GetValue(), "/docs/old/");
  EXPECT_TRUE(List()->watchList.empty());
  EXPECT_FALSE(fs::exists(temp));
}

TEST_F(OpenWithTest, ExportFailureShowsTheErrorAndGoesOn) {
  const std::string path = CopyOfListingContainer();
  Open(path);
  EnterPath("/order");
  Select({"A.txt", "b.txt"});
  // A.txt disappears behind the list's back; b.txt is still opened.
  ASSERT_TRUE(DeleteEntry(*List()->container, "/order/A.txt"));
  SeenMessage seen;
  VL_TEST_DIALOG(Activate(IndexOf("b.txt")), RecordMessage(&seen));
  EXPECT_TRUE(seen.text.StartsWith("Unable to open file: ")) << seen.text;
  EXPECT_EQ(seen.caption, "Error");
  ASSERT_EQ(List()->watchList.size(), 1u);
  EXPECT_EQ(List()->watchList[0].containerPath, "/order/b.txt");
  EXPECT_EQ(OpenerCalls(1).size(), 1u);
}

// One copy opened from /order, for the write-back cases.
class WriteBackTest : public LeavingTest {
 protected:
  void SetUp() override {
    LeavingTest::SetUp();
    container = CopyOfListingContainer();
    Open(container);
    EnterPath("/order");
    Select({"A.txt", "b.txt"});
    Activate(IndexOf("A.txt"));
    ASSERT_EQ(List()->watchList.size(), 2u);
    copyA = temp / "~VL0VL~" / "A.txt";
    copyB = temp / "~VL0VL~" / "b.txt";
    OpenerCalls(2);
  }
  std::string container;
  fs::path copyA, copyB;
};

TEST_F(WriteBackTest, UnchangedCopiesAskNothing) {
  List()->CheckWatchedFiles();  // any question would fail as an unexpected dialog
}

TEST_F(WriteBackTest, ACopyChangedTwiceIsAskedAboutOnce) {
  WriteHostFile(copyA, "first edit");
  SetWriteTime(copyA, 2000000000);
  WriteHostFile(copyA, "second edit");
  SetWriteTime(copyA, 2000000010);
  std::vector<wxString> questions;
  VL_TEST_DIALOG(List()->CheckWatchedFiles(), Answer(&questions, wxID_NO));
  EXPECT_EQ(questions, (std::vector<wxString>{Question(copyA, "/order/A.txt")}));
  List()->CheckWatchedFiles();
}

TEST_F(WriteBackTest, NoAndAnotherChangeAsksAgain) {
  SetWriteTime(copyB, 2000000000);
  std::vector<wxString> questions;
  VL_TEST_DIALOG(List()->CheckWatchedFiles(), Answer(&questions, wxID_NO));
  List()->CheckWatchedFiles();
  SetWriteTime(copyB, 2000000005);
  VL_TEST_DIALOG(List()->CheckWatchedFiles(), Answer(&questions, wxID_NO));
  EXPECT_EQ(questions, (std::vector<wxString>{Question(copyB, "/order/b.txt"),
                                              Question(copyB, "/order/b.txt")}));
  EXPECT_EQ(ContainerFileText(*List()->container, "/order/b.txt"), "b");
}

TEST_F(WriteBackTest, ChangedCopiesAreAskedAboutInExtractionOrder) {
  // A third copy from another folder, in a second batch.
  EnterPath("/docs/old");
  Select({"notes.txt"});
  Activate(IndexOf("notes.txt"));
  const fs::path notes = temp / "~VL2VL~" / "notes.txt";
  ASSERT_TRUE(fs::exists(notes));
  SetWriteTime(notes, 2000000000);
  SetWriteTime(copyB, 2000000001);
  SetWriteTime(copyA, 2000000002);
  std::vector<wxString> questions;
  VL_TEST_DIALOG(List()->CheckWatchedFiles(), Answer(&questions, wxID_NO),
                 Answer(&questions, wxID_NO), Answer(&questions, wxID_NO));
  EXPECT_EQ(questions,
            (std::vector<wxString>{Question(copyA, "/order/A.txt"), Question(copyB, "/order/b.txt"),
                                   Question(notes, "/docs/old/notes.txt")}));
}

TEST_F(WriteBackTest, ADeletedCopyIsNeverAskedAbout) {
  SetWriteTime(copyA, 2000000000);
  fs::remove(copyA);
  List()->CheckWatchedFiles();
  // Not even when it comes back with the same time as when it was last seen.
  WriteHostFile(copyA, "back");
  SetWriteTime(copyA, 1);
  List()->CheckWatchedFiles();
}

TEST_F(WriteBackTest, YesWritesIntoTheCopysFolderAndReturnsToTheFolderOnScreen) {
  EnterPath("/docs");
  const std::vector<wxString> docs = Items();
  WriteHostFile(copyB, "edited by another program");
  SetWriteTime(copyB, 2000000000);
  std::vector<wxString> questions;
  // The replace answer is preset: no replace question comes.
  VL_TEST_DIALOG(List()->CheckWatchedFiles(), Answer(&questions, wxID_YES));
  EXPECT_EQ(questions.size(), 1u);
  EXPECT_EQ(ContainerFileText(*List()->container, "/order/b.txt"), "edited by another program");
  EXPECT_EQ(ContainerFileText(*List()->container, "/order/A.txt"), "A");
  EXPECT_EQ(ContainerFileText(*List()->container, "/docs/b.txt"), "<export failed>");
  EXPECT_EQ(List()->replaceMode, ReplaceMode::Ask);
  EXPECT_EQ(frame->pathField->GetValue(), "/docs/");
  EXPECT_EQ(Items(), docs);
  // Written back once; the record keeps the new time.
  List()->CheckWatchedFiles();
}

// A write-back lists the folder on screen again: its selection stays on the same entries,
// wherever the written entry now lies in its folder, and Delete asks about those.
TEST_F(WriteBackTest, TheSelectionStaysOnTheSameEntries) {
  const struct {
    const char* shown;
    const char* selected;
    fs::path* copy;
  } cases[] = {
      {"/order", "b.txt", &copyA},  // the new entry of A.txt comes after b.txt in the folder
      {"/docs", "k1024.exe", &copyB},
  };
  time_t written = 2000000000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EnterPath(c.shown);
    Select({c.selected});
    List()->SetItemState(IndexOf(c.selected), wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
    WriteHostFile(*c.copy, "edited");
    SetWriteTime(*c.copy, ++written);
    std::vector<wxString> questions;
    VL_TEST_DIALOG(List()->CheckWatchedFiles(), Answer(&questions, wxID_YES));
    std::vector<wxString> selected;
    for (long i = List()->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i != -1;
         i = List()->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
      selected.push_back(List()->GetItemText(i));
    }
    EXPECT_EQ(selected, (std::vector<wxString>{c.selected}));
    const long focused = List()->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
    EXPECT_EQ(focused < 0 ? wxString() : List()->GetItemText(focused), c.selected);
    wxString asked;
    VL_TEST_DIALOG(PressKey(WXK_DELETE), ExpectDialog<wxMessageDialog>([&](wxMessageDialog* d) {
                     asked = d->GetMessage();
                     return wxID_NO;
                   }));
    EXPECT_EQ(asked, wxString::FromUTF8("Delete \u201c" + std::string(c.selected) + "\u201d?"));
  }
}

TEST_F(WriteBackTest, CopiesOfAnotherContainerWaitUntilTheirContainerIsOpenAgain) {
  // Opening a second container keeps the watch list; a copy must never go into the wrong one.
  Open(SecondContainer());
  WriteHostFile(copyA, "for the first container");
  SetWriteTime(copyA, 2000000000);
  List()->CheckWatchedFiles();
  EXPECT_EQ(ContainerFileText(*List()->container, "/A.txt"), "<export failed>");

  Open(container);
  std::vector<wxString> questions;
  VL_TEST_DIALOG(List()->CheckWatchedFiles(), Answer(&questions, wxID_YES));
  EXPECT_EQ(questions, (std::vector<wxString>{Question(copyA, "/order/A.txt")}));
  EXPECT_EQ(ContainerFileText(*List()->container, "/order/A.txt"), "for the first container");
}

// Leaving the container while a copy holds a change: each way asks first. Cancel keeps the
// window, the container and the copies as they are; otherwise the copy is written back or let go,
// and (except when another container opens, whose copies wait) the temporary folder and the watch
// list are emptied by the chosen method.
enum class Leave { CloseMenu, CloseBox, Quit, OpenAnother, FailedOpen };

struct LeaveCase {
  const char* name;
  Leave way;
  int answer;  // to the question about the changed copy
  DeleteMethod method;
};

class LeavingContainerTest : public WriteBackTest, public testing::WithParamInterface<LeaveCase> {
 protected:
  // Leaves by `way`, answering the question with `answer` and whatever comes after it as a user
  // going on would; returns the questions asked.
  std::vector<wxString> LeaveBy(Leave way, int answer) {
    std::vector<wxString> questions;
    const bool goesOn = answer != wxID_CANCEL;
    switch (way) {
      case Leave::CloseMenu:
        VL_TEST_DIALOG(Menu(kCloseId), Answer(&questions, answer));
        break;
      case Leave::CloseBox:
        VL_TEST_DIALOG(frame->Close(), Answer(&questions, answer));
        break;
      case Leave::Quit:
        VL_TEST_DIALOG(Menu(kQuitId), Answer(&questions, answer));
        break;
      case Leave::OpenAnother:
        if (goesOn) {
          VL_TEST_DIALOG(List()->LoadContainer(wxString::FromUTF8(SecondContainer())),
                         Answer(&questions, answer), AnswerPassword(kTestPassword));
        } else {
          VL_TEST_DIALOG(List()->LoadContainer(wxString::FromUTF8(SecondContainer())),
                         Answer(&questions, answer));
        }
        break;
      case Leave::FailedOpen: {
        if (goesOn) {
          // The wrong password is told in the password dialog, which the user then cancels.
          VL_TEST_DIALOG(List()->LoadContainer(wxString::FromUTF8(SecondContainer())),
                         Answer(&questions, answer), AnswerPassword("wrong password"),
                         AnswerPassword("", wxID_CANCEL));
        } else {
          VL_TEST_DIALOG(List()->LoadContainer(wxString::FromUTF8(SecondContainer())),
                         Answer(&questions, answer));
        }
        break;
      }
    }
    if (goesOn && (way == Leave::CloseBox || way == Leave::Quit)) {
      frame = nullptr;  // destroyed by the close
      wxTheApp->ProcessIdle();
    }
    return questions;
  }

  // The text of `path` in the first container, read with a record of its own.
  std::string FirstContainerText(const std::string& path) {
    Container reader;
    OpenOptions options;
    options.readOnly = true;
    if (!OpenContainer(reader, this->container, kTestPassword, options)) return "<not open>";
    return ContainerFileText(reader, path);
  }
};

TEST_P(LeavingContainerTest, AsksAboutTheChangedCopyThenCleansByTheChosenMethod) {
  const LeaveCase& c = GetParam();
  frame->options.deleteTempMethod = c.method;
  frame->options.eraserCommandline = "eraser";  // there is none by default
  std::vector<std::vector<std::string>> eraserRuns;
  SetEraserLauncher([&](const std::vector<std::string>& argv) -> long {
    eraserRuns.push_back(argv);
    return 1;
  });
  WriteHostFile(copyA, "edited elsewhere");
  SetWriteTime(copyA, 2000000000);

  const std::vector<wxString> questions = LeaveBy(c.way, c.answer);
  SetEraserLauncher(nullptr);
  EXPECT_EQ(questions, (std::vector<wxString>{
                           wxString(L"\u201cA.txt\u201d was changed in another program. Write it "
                                    L"back into the container?")}));

  if (c.answer == wxID_CANCEL) {
    ASSERT_NE(frame, nullptr) << "Cancel keeps the window";
    ASSERT_TRUE(List()->container) << "and the container open";
    EXPECT_EQ(List()->watchList.size(), 2u);
    EXPECT_EQ(ReadHostFile(copyA), "edited elsewhere");
    EXPECT_EQ(ContainerFileText(*List()->container, "/order/A.txt"), "A");
    return;
  }
  if (c.way == Leave::OpenAnother) {
    // The other container is open now; copies of the first wait until it is open again.
    EXPECT_EQ(List()->watchList.size(), 2u);
    EXPECT_TRUE(fs::exists(copyA));
  } else if (c.method == EraserDelete) {
    // The folder is handed to the eraser program, which removes it itself.
    ASSERT_EQ(eraserRuns.size(), 1u);
    EXPECT_NE(std::find(eraserRuns[0].begin(), eraserRuns[0].end(), temp.string()),
              eraserRuns[0].end());
  } else {
    EXPECT_TRUE(eraserRuns.empty());
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp))) << "the temporary folder is emptied";
  }
  if (frame != nullptr && c.way != Leave::OpenAnother) {
    EXPECT_TRUE(List()->watchList.empty());
  }
  EXPECT_EQ(FirstContainerText("/order/A.txt"), c.answer == wxID_YES ? "edited elsewhere" : "A");
  EXPECT_EQ(FirstContainerText("/order/b.txt"), "b");
}

INSTANTIATE_TEST_SUITE_P(
    EveryWayOut, LeavingContainerTest,
    testing::Values(LeaveCase{"CloseYes", Leave::CloseMenu, wxID_YES, NormalDelete},
                    LeaveCase{"CloseNo", Leave::CloseMenu, wxID_NO, SecureDelete},
                    LeaveCase{"CloseCancel", Leave::CloseMenu, wxID_CANCEL, NormalDelete},
                    LeaveCase{"CloseBoxYes", Leave::CloseBox, wxID_YES, SecureDelete},
                    LeaveCase{"CloseBoxCancel", Leave::CloseBox, wxID_CANCEL, NormalDelete},
                    LeaveCase{"QuitYes", Leave::Quit, wxID_YES, EraserDelete},
                    LeaveCase{"QuitCancel", Leave::Quit, wxID_CANCEL, NormalDelete},
                    LeaveCase{"OpenAnotherYes", Leave::OpenAnother, wxID_YES, NormalDelete},
                    LeaveCase{"OpenAnotherCancel", Leave::OpenAnother, wxID_CANCEL, NormalDelete},
                    LeaveCase{"FailedOpenYes", Leave::FailedOpen, wxID_YES, NormalDelete},
                    LeaveCase{"FailedOpenNo", Leave::FailedOpen, wxID_NO, SecureDelete}),
    [](const testing::TestParamInfo<LeaveCase>& info) { return std::string(info.param.name); });

TEST_F(WriteBackTest, AWriteBackThatDoesNotFitIsReportedAndNotOfferedAgainUntilLeaving) {
  const uint64_t room = FreeBytes(*List()->container);
  WriteHostFile(copyA, std::string(room + (1 << 20), 'e'));
  SetWriteTime(copyA, 2000000000);
  std::vector<wxString> questions;
  SeenMessage noSpace;
  VL_TEST_DIALOG(List()->CheckWatchedFiles(), Answer(&questions, wxID_YES),
                 RecordMessage(&noSpace));
  EXPECT_EQ(noSpace.caption, "Error Importing File or Folder");
  EXPECT_EQ(ContainerFileText(*List()->container, "/order/A.txt"), "A");
  List()->CheckWatchedFiles();  // not offered again: any question fails as unexpected

  // Leaving asks once more; a write-back that fails again keeps the container and the copy.
  VL_TEST_DIALOG(Menu(kCloseId), Answer(&questions, wxID_YES), RecordMessage(&noSpace));
  ASSERT_TRUE(List()->container);
  EXPECT_EQ(ReadHostFile(copyA).size(), room + (1 << 20));
  // Letting it go closes and cleans.
  VL_TEST_DIALOG(Menu(kCloseId), Answer(&questions, wxID_NO));
  EXPECT_FALSE(List()->container);
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_EQ(questions.size(), 3u);
}

TEST_F(WriteBackTest, LeavingWithUnchangedCopiesAsksNothing) {
  Menu(kCloseId);  // any question would fail as an unexpected dialog
  EXPECT_FALSE(List()->container);
  EXPECT_FALSE(fs::exists(temp));
}

// The check runs from the event loop when the list's inner window gets the focus back, and when
// the window comes back from another program. The toolkit's focus and activation events are
// sent directly: which window an X server without a window manager activates is not this
// program's to decide.
class FocusTest : public WriteBackTest {
 protected:
  void GiveFocusTo(wxWindow* window) {
    wxFocusEvent event(wxEVT_SET_FOCUS, window->GetId());
    event.SetEventObject(window);
    window->HandleWindowEvent(event);
  }
  void ActivateFrame(bool active) {
    wxActivateEvent event(wxEVT_ACTIVATE, active, frame->GetId());
    event.SetEventObject(frame);
    frame->HandleWindowEvent(event);
  }
  // Runs what the handlers queued; the questions come from here, not from the handlers.
  static void RunQueuedCalls() { wxTheApp->ProcessPendingEvents(); }
};

TEST_F(FocusTest, FocusOnTheListOrItsInnerWindowRunsTheCheckOnceFromTheEventLoop) {
  for (wxWindow* target : {static_cast<wxWindow*>(List()), List()->GetTargetWindow()}) {
    SCOPED_TRACE(target == List() ? "list" : "inner window");
    SetWriteTime(copyA, 2000000000 + (target == List() ? 0 : 10));
    std::vector<wxString> questions;
    VL_TEST_DIALOG(
        {
          GiveFocusTo(target);
          GiveFocusTo(target);
          EXPECT_TRUE(questions.empty()) << "asked inside the focus handler";
          RunQueuedCalls();
        },
        Answer(&questions, wxID_NO));
    EXPECT_EQ(questions, (std::vector<wxString>{Question(copyA, "/order/A.txt")}));
  }
}

TEST_F(FocusTest, ComingBackFromAnotherWindowRunsTheCheck) {
  SetWriteTime(copyB, 2000000000);
  ActivateFrame(false);
  RunQueuedCalls();  // leaving the window checks nothing: a question would fail here
  std::vector<wxString> questions;
  VL_TEST_DIALOG(
      {
        ActivateFrame(true);
        GiveFocusTo(List()->GetTargetWindow());
        RunQueuedCalls();
      },
      Answer(&questions, wxID_NO));
  EXPECT_EQ(questions, (std::vector<wxString>{Question(copyB, "/order/b.txt")}));
}

}  // namespace
