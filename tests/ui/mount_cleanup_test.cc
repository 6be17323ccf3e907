// SPDX-License-Identifier: GPL-3.0-or-later
// The temporary-copies folder and the mount folder while the container is mounted: quitting,
// closing, File > Delete Temporary Copies Now, opening a file and dragging one out each clean the
// temporary folder, and none of them may reach the volume through the mount, wherever the mount
// folder lies (the one offered, or one the user picked inside the temporary folder). Leaving
// the container unmounts first, asking when files are open through the mount, and leaves no dead
// mount behind. The container's volume is compared byte for byte with the one before.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/app.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "temp/cleanup_method.h"
#include "temp/temp_directory.h"
#include "tests/temp/captured_log.h"
#include "tests/ui/mount_window_fixture.h"
#include "ui/drag_source.h"
#include "ui/mount_folder.h"

namespace change_test {
namespace {

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The decrypted volume of the open `container`.
std::string VolumeBytes(Container& container) {
  const std::string image = ScratchPath("vl_ui_mount_volume") + ".img";
  EXPECT_TRUE(DecryptVolumeToImage(container, image));
  std::string bytes = FileBytes(image);
  unlink(image.c_str());
  return bytes;
}

// The same of the closed container at `containerPath`.
std::string ClosedVolume(const std::string& containerPath) {
  Container reopened;
  EXPECT_TRUE(OpenContainer(reopened, containerPath, kTestPassword));
  std::string bytes = VolumeBytes(reopened);
  EXPECT_TRUE(CloseContainer(reopened));
  return bytes;
}

// `folder` is no mount point, and is either a plain folder or gone: never a dead mount, whose
// stat fails with ENOTCONN.
void ExpectNoMountLeft(const std::string& folder) {
  EXPECT_FALSE(IsMountPoint(folder)) << folder;
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0) {
    EXPECT_EQ(errno, ENOENT) << folder;
  } else {
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << folder;
  }
}

enum class Act { kQuit, kClose, kDeleteTempNow, kOpenFile, kDragOut };
enum class Place { kOffered, kInsideTemp };

struct CleanupCase {
  const char* name;
  Act act;
  Place place;
  int method;  // the clean-up method chosen in the options
};

class MountCleanupTest : public MountWindowTest, public testing::WithParamInterface<CleanupCase> {
 protected:
  void SetUp() override {
    MountWindowTest::SetUp();
    if (IsSkipped()) return;
    // The temporary folder where the window puts it by default, beside the offered mount folder.
    frame->tempDirectory = TempDirectoryFor(wxEmptyString);
    temp = frame->tempDirectory.utf8_string();
    ASSERT_TRUE(MakeTempDirectory(frame->tempDirectory));
    WriteBytes(temp + "/left-over.txt", "from an earlier session");
    frame->options.deleteTempMethod = GetParam().method;
  }

  std::string temp;
};

TEST_P(MountCleanupTest, TheVolumeIsNeverReachedThroughTheMount) {
  const CleanupCase& c = GetParam();
  const std::string before = VolumeBytes(Mounted());
  wxString problem;
  const std::string mountFolder =
      c.place == Place::kOffered
          ? DefaultMountFolder(wxString::FromUTF8(containerPath), &problem).utf8_string()
          : temp + "/picked";
  ASSERT_FALSE(mountFolder.empty()) << problem;
  fs::create_directories(mountFolder);
  MountFromMenu(mountFolder);
  ASSERT_TRUE(IsMountPoint(mountFolder));

  CapturedLog log;
  bool leaves = false;
  switch (c.act) {
    case Act::kQuit:
      Menu(kQuitId);
      frame = nullptr;
      wxTheApp->ProcessIdle();
      leaves = true;
      break;
    case Act::kClose:
      Menu(kCloseId);
      leaves = true;
      break;
    case Act::kDeleteTempNow:
      Menu(kDeleteTempDirId);
      break;
    case Act::kOpenFile:
      EnterPath("/order");
      Select({"A.txt"});
      Activate(IndexOf("A.txt"));
      ASSERT_EQ(opened.size(), 2u) << "the mount folder, then the copy";
      EXPECT_EQ(FileBytes(opened[1].back()), "A");
      break;
    case Act::kDragOut:
      EnterPath("/docs");
      Select({"k1023.bin"});
      // The drop target asks for the files as a real one would.
      SetDragRunner([](wxDropSource& source, int) {
        wxDataObject* data = source.GetDataObject();
        const wxDataFormat format = data->GetPreferredFormat();
        std::string bytes(data->GetDataSize(format), '\0');
        EXPECT_TRUE(data->GetDataHere(format, bytes.data()));
        return wxDragCopy;
      });
      List()->BeginDragOut();
      SetDragRunner(nullptr);
      EXPECT_EQ(FileBytes(temp + "/k1023.bin"), std::string(1023, 'x'));
      break;
  }

  EXPECT_FALSE(fs::exists(temp + "/left-over.txt")) << "the clean-up ran";
  const bool reported = std::any_of(log.messages.begin(), log.messages.end(),
                                    [&](const wxString& m) { return m.Contains(mountFolder); });
  if (leaves) {
    ExpectNoMountLeft(mountFolder);
    EXPECT_FALSE(reported) << "unmounted before the clean-up";
  } else {
    ASSERT_TRUE(IsMountPoint(mountFolder));
    std::string bytes;
    EXPECT_TRUE(ReadWholeFile(mountFolder + "/order/A.txt", &bytes));
    EXPECT_EQ(bytes, "A") << "the mount still serves the volume";
    // A mount folder inside the temporary folder is left alone, and said so.
    EXPECT_EQ(reported, c.place == Place::kInsideTemp);
  }
  DestroyFrame();
  ExpectNoMountLeft(mountFolder);
  EXPECT_TRUE(ClosedVolume(containerPath) == before) << "the volume changed";
}

INSTANTIATE_TEST_SUITE_P(
    WhileMounted, MountCleanupTest,
    testing::Values(
        CleanupCase{"QuitOffered", Act::kQuit, Place::kOffered, NormalDelete},
        CleanupCase{"QuitInsideTemp", Act::kQuit, Place::kInsideTemp, SecureDelete},
        CleanupCase{"CloseOffered", Act::kClose, Place::kOffered, SecureDelete},
        CleanupCase{"CloseInsideTemp", Act::kClose, Place::kInsideTemp, NormalDelete},
        CleanupCase{"DeleteNowOffered", Act::kDeleteTempNow, Place::kOffered, NormalDelete},
        CleanupCase{"DeleteNowInsideTemp", Act::kDeleteTempNow, Place::kInsideTemp, NormalDelete},
        CleanupCase{"DeleteNowInsideTempSecurely", Act::kDeleteTempNow, Place::kInsideTemp,
                    SecureDelete},
        CleanupCase{"OpenFileOffered", Act::kOpenFile, Place::kOffered, NormalDelete},
        CleanupCase{"OpenFileInsideTemp", Act::kOpenFile, Place::kInsideTemp, SecureDelete},
        CleanupCase{"DragOutOffered", Act::kDragOut, Place::kOffered, SecureDelete},
        CleanupCase{"DragOutInsideTemp", Act::kDragOut, Place::kInsideTemp, NormalDelete}),
    [](const testing::TestParamInfo<CleanupCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace change_test
