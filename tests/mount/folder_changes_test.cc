// SPDX-License-Identifier: GPL-3.0-or-later
// The folders a mount changed, as a front end hears of them: notes coalesce into one call of the
// poster until the front end takes them, a note after a Take calls it again whatever the two
// threads do meanwhile (a schedule the test holds at each step), and a real mount notes the
// folders its operations change and no others.
#include "mount/folder_changes.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "mount/folder_mount.h"
#include "tests/container/container_fixture.h"
#include "tests/mount/mount_support.h"
#include "tests/support/container_fat.h"
#include "tests/support/latch.h"

namespace {

using Folders = std::set<std::string>;

TEST(FolderChangesTest, NotesCoalesceUntilTakenAndANoteAfterATakePostsAgain) {
  int posts = 0;
  FolderChanges changes([&posts] { ++posts; });
  EXPECT_EQ(changes.Take(), Folders{});
  changes.Note("/docs");
  changes.NoteParentOf("/docs/a.txt");
  changes.NoteParentOf("/top.txt");
  changes.NoteParentOf("/docs/sub/deep.txt");
  EXPECT_EQ(posts, 1) << "one call for a run of notes";
  EXPECT_EQ(changes.Take(), (Folders{"/", "/docs", "/docs/sub"}));
  EXPECT_EQ(changes.Take(), Folders{});
  EXPECT_EQ(posts, 1);
  changes.NoteParentOf("/b");
  EXPECT_EQ(posts, 2);
  EXPECT_EQ(changes.Take(), Folders{"/"});
}

// The loop's thread is held inside the poster's call while the front end takes the folders
// (the folder is there before the call is made), then notes again: that note must call the
// poster once more, and the one after it must not. Run under ThreadSanitizer, this also checks
// that no access to the waiting folders goes without the mutex.
TEST(FolderChangesTest, ATakeDuringThePostersCallLosesNoLaterNote) {
  Latch inPoster, takeDone, secondNoted, secondTaken;
  std::mutex postsMutex;
  int posts = 0;
  FolderChanges changes([&] {
    int now;
    {
      std::lock_guard<std::mutex> hold(postsMutex);
      now = ++posts;
    }
    if (now == 1) {
      inPoster.Open();
      takeDone.Wait();
    }
  });
  std::thread loop([&] {
    changes.NoteParentOf("/docs/a.txt");  // held in the poster until the Take below
    changes.NoteParentOf("/b.txt");       // after the Take: posts again
    changes.NoteParentOf("/c.txt");       // joins the waiting note
    secondNoted.Open();
    secondTaken.Wait();
    changes.Note("/docs");  // after the second Take: posts a third time
  });
  inPoster.Wait();
  EXPECT_EQ(changes.Take(), Folders{"/docs"});
  takeDone.Open();
  secondNoted.Wait();
  EXPECT_EQ(changes.Take(), Folders{"/"});
  {
    std::lock_guard<std::mutex> hold(postsMutex);
    EXPECT_EQ(posts, 2);
  }
  secondTaken.Open();
  loop.join();
  EXPECT_EQ(posts, 3);
  EXPECT_EQ(changes.Take(), Folders{"/docs"});
}

class MountChangesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!FuseAvailable()) GTEST_SKIP() << "no /dev/fuse or fusermount3: mount is not tested";
    image_ = std::make_unique<FatImageFile>(16, 40000, 4, "CHANGED");
    ASSERT_TRUE(image_->ok()) << image_->error();
    ASSERT_TRUE(image_->MakeFolder("/docs"));
    ASSERT_TRUE(image_->PutFile("/docs/report.txt", "quarterly figures"));
    container_file_ = std::make_unique<TestContainer>(*image_);
    ASSERT_TRUE(container_file_->ok()) << container_file_->error();
    ASSERT_TRUE(OpenContainer(container_, container_file_->path(), kTestPassword))
        << container_.errorText.utf8_string();
    folder_ = ScratchPath("vl_mount_changes_");
    ASSERT_EQ(::mkdir(folder_.c_str(), 0700), 0);
    std::string error;
    mount_ = FolderMount::Mount(container_, folder_, "vaultlens-test", &error);
    ASSERT_TRUE(mount_) << error;
    mount_->ReportChanges([this] {
      std::lock_guard<std::mutex> hold(postsMutex_);
      ++posts_;
    });
    mount_->StartThread();
  }
  void TearDown() override {
    mount_.reset();
    static_cast<void>(CloseContainer(container_));
    if (!folder_.empty()) ::rmdir(folder_.c_str());
  }
  int Posts() {
    std::lock_guard<std::mutex> hold(postsMutex_);
    return posts_;
  }
  std::string At(const std::string& path) const { return folder_ + path; }

  std::unique_ptr<FatImageFile> image_;
  std::unique_ptr<TestContainer> container_file_;
  Container container_;
  std::string folder_;
  std::unique_ptr<FolderMount> mount_;

 private:
  std::mutex postsMutex_;
  int posts_ = 0;
};

// Each operation notes its folder before its answer reaches the program, so the folders are
// waiting as soon as the call returns: no wait is needed, and none for the kernel's late release.
TEST_F(MountChangesTest, EachChangeNotesItsFoldersAndReadsNoteNothing) {
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(At("/docs/report.txt"), &bytes));
  struct stat st;
  ASSERT_EQ(::stat(At("/docs").c_str(), &st), 0);
  EXPECT_EQ(mount_->TakeChangedFolders(), Folders{}) << "reads change nothing";
  EXPECT_EQ(Posts(), 0);

  struct Step {
    const char* what;
    std::function<bool()> run;
    Folders noted;
  };
  const Step steps[] = {
      {"new file", [&] { return WriteWholeFile(At("/docs/new.txt"), "new"); }, {"/docs"}},
      {"new contents",
       [&] { return WriteWholeFile(At("/docs/report.txt"), "revised"); },
       {"/docs"}},
      {"mkdir", [&] { return ::mkdir(At("/docs/sub").c_str(), 0700) == 0; }, {"/docs"}},
      {"rename across folders",
       [&] {
         return ::rename(At("/docs/new.txt").c_str(), At("/docs/sub/moved.txt").c_str()) == 0;
       },
       {"/docs", "/docs/sub"}},
      {"truncate",
       [&] { return ::truncate(At("/docs/sub/moved.txt").c_str(), 1) == 0; },
       {"/docs/sub"}},
      {"unlink", [&] { return ::unlink(At("/docs/sub/moved.txt").c_str()) == 0; }, {"/docs/sub"}},
      {"rmdir", [&] { return ::rmdir(At("/docs/sub").c_str()) == 0; }, {"/docs"}},
      {"file in the root", [&] { return WriteWholeFile(At("/top.txt"), "t"); }, {"/"}},
  };
  int posts = 0;
  for (const Step& step : steps) {
    ASSERT_TRUE(step.run()) << step.what << ": " << strerror(errno);
    EXPECT_EQ(mount_->TakeChangedFolders(), step.noted) << step.what;
    EXPECT_EQ(Posts(), ++posts) << step.what << ": one call per run of notes";
  }
  // A failed change notes nothing.
  EXPECT_NE(::rmdir(At("/missing").c_str()), 0);
  EXPECT_EQ(mount_->TakeChangedFolders(), Folders{});
}

}  // namespace
