// SPDX-License-Identifier: GPL-3.0-or-later
// Leaving the mounted container while a program holds a file open through the mount: Quit,
// Close, the window's close box, Unmount Folder and opening another container ask first, naming the
// file and the program holding it. Keeping the mount leaves everything as it was; unmounting
// commits what the program wrote so far, and leaves no mount behind.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>
#include <wx/app.h>

#include <fstream>
#include <string>

#include "tests/ui/mount_window_fixture.h"

namespace change_test {
namespace {

enum class Leave { kQuit, kClose, kCloseBox, kUnmountMenu, kOpenAnother };

struct LeaveCase {
  const char* name;
  Leave leave;
  bool unmount;  // the answer to the question
};

class MountLeavingTest : public MountWindowTest, public testing::WithParamInterface<LeaveCase> {};

TEST_P(MountLeavingTest, AsksNamingTheOpenFilesAndDoesAsAnswered) {
  const LeaveCase& c = GetParam();
  MountFromMenu(folder);
  ASSERT_TRUE(IsMountPoint(folder));
  const int fd = ::open((folder + "/order/b.txt").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, "B", 1, 0), 1);

  SeenMessage question;
  auto answer = ExpectDialog<wxMessageDialog>([&](wxMessageDialog* dialog) {
    question = {dialog->GetMessage(), dialog->GetCaption(), dialog->GetMessageDialogStyle(), {}};
    return c.unmount ? wxID_YES : wxID_NO;
  });
  bool frameGoes = false;
  switch (c.leave) {
    case Leave::kQuit:
      VL_TEST_DIALOG(Menu(kQuitId), answer);
      frameGoes = c.unmount;
      break;
    case Leave::kClose:
      VL_TEST_DIALOG(Menu(kCloseId), answer);
      break;
    case Leave::kCloseBox:
      VL_TEST_DIALOG(frame->Close(), answer);
      frameGoes = c.unmount;
      break;
    case Leave::kUnmountMenu:
      VL_TEST_DIALOG(Menu(kUnmountFolderId), answer);
      break;
    case Leave::kOpenAnother:
      if (c.unmount) {
        VL_TEST_DIALOG(List()->LoadContainer(wxString::FromUTF8(SecondContainer())), answer,
                       AnswerPassword(kTestPassword));
      } else {
        VL_TEST_DIALOG(List()->LoadContainer(wxString::FromUTF8(SecondContainer())), answer);
      }
      break;
  }
  if (frameGoes) {
    frame = nullptr;
    wxTheApp->ProcessIdle();
  }

  std::string program;
  std::getline(std::ifstream("/proc/self/comm"), program);
  EXPECT_EQ(question.caption, "Unmount Folder");
  EXPECT_TRUE(question.style & wxNO_DEFAULT);
  EXPECT_TRUE(question.text.Contains(wxString::FromUTF8(folder))) << question.text;
  const wxString named = wxString::Format("order/b.txt (open in %s, process %d)",
                                          wxString::FromUTF8(program), int(::getpid()));
  EXPECT_TRUE(question.text.Contains(named)) << question.text;

  char back[2] = {};
  if (!c.unmount) {
    ASSERT_TRUE(IsMountPoint(folder));
    ASSERT_TRUE(List()->container && List()->mount) << "nothing was left";
    EXPECT_EQ(::pread(fd, back, 1, 0), 1);
    EXPECT_EQ(back[0], 'B');
    EXPECT_EQ(::close(fd), 0);
    List()->mount->WaitUntilNoOpenFiles();
  } else {
    EXPECT_FALSE(IsMountPoint(folder));
    EXPECT_EQ(::pread(fd, back, 1, 0), -1) << "the program's file is gone with the mount";
    ::close(fd);
    if (frame != nullptr) {
      EXPECT_FALSE(List()->mount);
      EXPECT_EQ(List()->container != nullptr,
                c.leave == Leave::kUnmountMenu || c.leave == Leave::kOpenAnother);
    }
  }
  DestroyFrame();
  EXPECT_FALSE(IsMountPoint(folder));
  EXPECT_EQ(RefereeClosed("/order/b.txt"), "B") << "what the program wrote so far is kept";
}

INSTANTIATE_TEST_SUITE_P(
    WithAFileOpen, MountLeavingTest,
    testing::Values(LeaveCase{"QuitKeeps", Leave::kQuit, false},
                    LeaveCase{"QuitUnmounts", Leave::kQuit, true},
                    LeaveCase{"CloseKeeps", Leave::kClose, false},
                    LeaveCase{"CloseUnmounts", Leave::kClose, true},
                    LeaveCase{"CloseBoxKeeps", Leave::kCloseBox, false},
                    LeaveCase{"CloseBoxUnmounts", Leave::kCloseBox, true},
                    LeaveCase{"UnmountMenuKeeps", Leave::kUnmountMenu, false},
                    LeaveCase{"UnmountMenuUnmounts", Leave::kUnmountMenu, true},
                    LeaveCase{"OpenAnotherKeeps", Leave::kOpenAnother, false},
                    LeaveCase{"OpenAnotherUnmounts", Leave::kOpenAnother, true}),
    [](const testing::TestParamInfo<LeaveCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace change_test
